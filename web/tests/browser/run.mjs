// Browser tests: the built page in Debian's Chromium, driven by playwright-core. Every file
// "*.test.mjs" beside this one exports `tests`, a list of {name, context?, run}. Each test gets a
// fresh browser profile and the harness (open, shot); a page error, console error or CSP violation
// on any of its pages fails it. A test that cannot run on this machine calls
// skip('not on this machine: <why>') from its argument. Prints "skipped (browser): <test> --
// <reason>" per skipped test, then ends with the line "browser: N passed, N failed, N skipped".
//   node tests/browser/run.mjs [name filter...] [--jobs N] [--repeat N]
// With filters, only the tests whose name contains one of them run.
// Tests run in parallel, one for every two cores (at most four) unless --jobs or
// QUILLARY_BROWSER_JOBS says otherwise; every time limit is stretched by QUILLARY_TEST_SLOWNESS
// (harness.mjs). --repeat runs each chosen test N times (with --jobs 1, one after the other), to
// try a test that depends on timing under load (scripts/load.sh).
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs'
import { availableParallelism, tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { chromium } from 'playwright-core'
import { createHarness, DEFAULT_TIMEOUT, SLOWNESS, shot } from './harness.mjs'
import { startServer } from './server.mjs'

const here = dirname(fileURLToPath(import.meta.url))
// QUILLARY_WEB_DIST runs the tests on another build of the page than web/dist.
const dist = process.env.QUILLARY_WEB_DIST ?? join(here, '..', '..', 'dist')
const CHROMIUM = process.env.QUILLARY_CHROMIUM ?? '/usr/bin/chromium'
const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']

const argv = process.argv.slice(2)
const valueOf = (option) => {
  const at = argv.indexOf(option)
  return at >= 0 ? argv[at + 1] : undefined
}
const optionValues = new Set(['--jobs', '--repeat'].map((o) => argv.indexOf(o) + 1).filter((i) => i > 0))
/** One browser (with its renderer and the test's node side) for every two cores. */
const defaultJobs = Math.min(4, Math.max(1, Math.floor(availableParallelism() / 2)))
const jobs = Math.max(1, Number(valueOf('--jobs') ?? process.env.QUILLARY_BROWSER_JOBS ?? defaultJobs) || 1)
const repeat = Math.max(1, Number(valueOf('--repeat') ?? 1) || 1)
const filters = argv.filter((a, i) => !a.startsWith('--') && !optionValues.has(i))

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

const files = readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort()
const tests = []
for (const file of files) {
  const mod = await import(pathToFileURL(join(here, file)).href)
  for (const test of mod.tests) tests.push({ ...test, name: `${file.replace(/\.test\.mjs$/, '')}: ${test.name}` })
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
let passed = 0
let failed = 0
const skips = []

/** A fresh browser with a fresh profile for each test. */
async function withBrowser(options, body) {
  const profile = mkdtempSync(join(tmpdir(), 'quillary-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    timeout: DEFAULT_TIMEOUT,
    args: ARGS,
    viewport: { width: 1120, height: 720 },
    acceptDownloads: true,
    ...options,
  })
  context.setDefaultTimeout(DEFAULT_TIMEOUT)
  try {
    return await body(context)
  } finally {
    await context.close()
    rmSync(profile, { recursive: true, force: true })
  }
}

async function runOne(test) {
  const started = Date.now()
  try {
    await withBrowser(test.context ?? {}, async (context) => {
      const harness = createHarness(context, server.url)
      await test.run({ context, url: server.url, policy: server.policy, open: harness.open, shot, problems: harness.problems, skip })
      await harness.check()
    })
    passed++
    console.log(`  ✓ ${test.name} (${Date.now() - started} ms)`)
  } catch (err) {
    if (err instanceof Skipped) {
      skips.push(`skipped (browser): ${test.name} -- ${err.reason || 'no reason given'}`)
      console.log(`  - ${test.name} (skipped: ${err.reason || 'no reason given'})`)
      return
    }
    failed++
    console.log(`  ✗ ${test.name}\n    ${String(err?.stack ?? err).split('\n').slice(0, 8).join('\n    ')}`)
  }
}

const chosen = tests.filter((t) => filters.length === 0 || filters.some((f) => t.name.includes(f)))
const queue = chosen.flatMap((t) => Array.from({ length: repeat }, (_, i) => (repeat > 1 ? { ...t, name: `${t.name} [run ${i + 1}]` } : t)))
console.log(`browser: ${queue.length} runs, ${Math.min(jobs, queue.length)} at a time, time limits x${SLOWNESS}`)
await Promise.all(
  Array.from({ length: Math.min(jobs, queue.length) }, async () => {
    while (queue.length) await runOne(queue.shift())
  }),
)

await server.close()
for (const line of skips) console.log(line)
console.log(`browser: ${passed} passed, ${failed} failed, ${skips.length} skipped`)
process.exit(failed ? 1 : 0)
