// Browser tests: the built page in Debian's Chromium, driven by playwright-core.
// A test that cannot run on this machine calls skip('not on this machine: <why>') from its
// argument. Prints "skipped (browser): <test> -- <reason>" per skipped test, then ends with the
// line "browser: N passed, N failed, N skipped".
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
  console.log('browser: 0 passed, 1 failed, 0 skipped')
  process.exit(1)
}
if (!existsSync(CHROMIUM)) {
  console.error(`browser: no Chromium at ${CHROMIUM} (scripts/deps.sh installs it)`)
  console.log('browser: 0 passed, 1 failed, 0 skipped')
  process.exit(1)
}

/** Thrown by skip(reason): the test ends here and is counted as skipped. */
class Skipped extends Error {
  constructor(reason) {
    super(reason)
    this.reason = reason
  }
}
const skip = (reason) => {
  throw new Skipped(String(reason ?? ''))
}

const server = await startServer(dist)
const only = process.argv[2]
let passed = 0
let failed = 0
const skips = []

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
    await withBrowser(test.context ?? {}, (context) => test.run({ context, url: server.url, policy: server.policy, skip }))
    passed++
    console.log(`  ✓ ${test.name} (${Date.now() - started} ms)`)
  } catch (err) {
    if (err instanceof Skipped) {
      skips.push(`skipped (browser): ${test.name} -- ${err.reason || 'no reason given'}`)
      console.log(`  - ${test.name} (skipped: ${err.reason || 'no reason given'})`)
      continue
    }
    failed++
    console.log(`  ✗ ${test.name}\n    ${String(err?.stack ?? err).split('\n').slice(0, 6).join('\n    ')}`)
  }
}

await server.close()
for (const line of skips) console.log(line)
console.log(`browser: ${passed} passed, ${failed} failed, ${skips.length} skipped`)
process.exit(failed ? 1 : 0)
