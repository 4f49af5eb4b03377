// The production bundle by chunk: each chunk's size, what loads it (the entry, or a dynamic import),
// and its largest modules. Builds into a temporary folder; dist/ is left alone.
//
//   node scripts/bundle-report.mjs [modules per chunk, default 12]
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { build } from 'vite'

const top = Number(process.argv[2] ?? 12)
const outDir = mkdtempSync(join(tmpdir(), 'quillary-bundle-'))
const kb = (n) => `${(n / 1024).toFixed(1)} KB`
const short = (id) => id.replace(/^.*\/node_modules\//, '~/').replace(/^.*\/web\/src\//, 'src/')

const report = {
  name: 'quillary-bundle-report',
  generateBundle(_options, bundle) {
    const chunks = Object.values(bundle).filter((c) => c.type === 'chunk')
    const staticOfEntry = new Set()
    const walk = (file) => {
      if (staticOfEntry.has(file)) return
      staticOfEntry.add(file)
      for (const dep of bundle[file]?.imports ?? []) walk(dep)
    }
    for (const c of chunks) if (c.isEntry) walk(c.fileName)
    let first = 0
    for (const c of chunks.sort((a, b) => b.code.length - a.code.length)) {
      const how = c.isEntry ? 'entry' : staticOfEntry.has(c.fileName) ? 'loaded with the entry' : 'loaded on demand'
      if (staticOfEntry.has(c.fileName)) first += c.code.length
      console.log(`${c.fileName}  ${kb(c.code.length)}  (${how})`)
      const mods = Object.entries(c.modules).sort((a, b) => b[1].renderedLength - a[1].renderedLength)
      for (const [id, m] of mods.slice(0, top)) console.log(`    ${kb(m.renderedLength).padStart(10)}  ${short(id)}`)
    }
    console.log(`script before the first paint: ${kb(first)}`)
  },
}

try {
  await build({ mode: 'production', logLevel: 'warn', build: { outDir, emptyOutDir: true }, plugins: [report] })
} finally {
  rmSync(outDir, { recursive: true, force: true })
}
