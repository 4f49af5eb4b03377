// Fails the build when the built page carries an inline script: the desktop program's content
// security policy allows only the page's own script files.
import { readFileSync } from 'node:fs'

const html = readFileSync(new URL('../dist/index.html', import.meta.url), 'utf8')
const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)]
const inline = scripts.filter(([, attrs, body]) => !/\bsrc\s*=/.test(attrs) || body.trim() !== '')
const handlers = html.match(/\son[a-z]+\s*=/gi) ?? []
if (inline.length > 0 || handlers.length > 0 || scripts.length === 0) {
  console.error(
    `dist/index.html: ${inline.length} inline script(s), ${handlers.length} inline handler(s), ${scripts.length} script(s)`,
  )
  process.exit(1)
}
console.log(`dist/index.html: ${scripts.length} script file(s), no inline script`)
