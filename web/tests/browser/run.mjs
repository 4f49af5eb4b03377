// Browser tests: the built page in Debian's Chromium, driven by playwright-core.
// Ends with the line "browser: N passed, N failed".
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { startServer } from './server.mjs'
import { tests } from './tests.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const dist = join(here, '..', '..', 'dist')
const CHROMIUM = process.env.QUILLARY_CHROMIUM ?? '/usr/bin/chromium'
const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']

if (!existsSync(join(dist, 'index.html'))) {
  console.error('browser: the page is not built; run `npm run build` first')
  console.log('browser: 0 passed, 1 failed')
  process.exit(1)
}
if (!existsSync(CHROMIUM)) {
  console.error(`browser: no Chromium at ${CHROMIUM} (scripts/deps.sh installs it)`)
  console.log('browser: 0 passed, 1 failed')
  process.exit(1)
}

const server = await startServer(dist)
const only = process.argv[2]
let passed = 0
let failed = 0

/** A fresh browser with a fresh profile for each test. */
async function withBrowser(options, body) {
  const profile = mkdtempSync(join(tmpdir(), 'quillary-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    viewport: { width: 1120, height: 720 },
    acceptDownloads: true,
    ...options,
  })
  try {
    return await body(context)
  } finally {
    await context.close()
    rmSync(profile, { recursive: true, force: true })
  }
}

for (const test of tests) {
  if (only && !test.name.includes(only)) continue
  const started = Date.now()
  try {
    await withBrowser(test.context ?? {}, (context) => test.run({ context, url: server.url, policy: server.policy }))
    passed++
    console.log(`  ✓ ${test.name} (${Date.now() - started} ms)`)
  } catch (err) {
    failed++
    console.log(`  ✗ ${test.name}\n    ${String(err?.stack ?? err).split('\n').slice(0, 6).join('\n    ')}`)
  }
}

await server.close()
console.log(`browser: ${passed} passed, ${failed} failed`)
process.exit(failed ? 1 : 0)
