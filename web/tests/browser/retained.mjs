// What the page keeps over a long session, in Debian's Chromium on the production build and the
// in-browser backend: rounds of day switches by keys (always on to days not seen before) and
// palette searches (queries not typed before), each followed by a full collection; after each
// round the script heap in use, the document's nodes and the event listeners. A figure that
// climbs round after round is something the page keeps; --snapshots DIR writes a heap snapshot
// after each round to compare in DevTools (Memory panel, "Objects allocated between snapshots").
//   node tests/browser/retained.mjs [--rounds N] [--switches N] [--searches N] [--snapshots DIR]
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { createHarness } from './harness.mjs'
import { startServer } from './server.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const dist = process.env.QUILLARY_BENCH_DIST ?? join(here, '..', '..', 'dist')
const CHROMIUM = process.env.QUILLARY_CHROMIUM ?? '/usr/bin/chromium'
const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`)
  return at >= 0 ? process.argv[at + 1] : fallback
}
const ROUNDS = Number(arg('rounds', 5))
const SWITCHES = Number(arg('switches', 250))
const SEARCHES = Number(arg('searches', 100))
const SNAPSHOTS = arg('snapshots', null)
if (!existsSync(join(dist, 'index.html'))) {
  console.error('retained: the page is not built; run `npm run build` first')
  process.exit(1)
}

const server = await startServer(dist)
const context = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'quillary-retained-')), {
  executablePath: CHROMIUM,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
})
try {
  const harness = createHarness(context, server.url)
  const page = await harness.open({ fixture: 'bench', now: false })
  const cdp = await context.newCDPSession(page)
  await cdp.send('Performance.enable')
  const shown = () => page.evaluate(() => document.querySelector('article.qy-day[data-date]')?.getAttribute('data-date'))
  await page.locator('article.qy-day[data-date] .qy-page__numeral').first().click()

  const measure = async (label) => {
    for (let i = 0; i < 2; i++) await cdp.send('HeapProfiler.collectGarbage')
    const { usedSize } = await cdp.send('Runtime.getHeapUsage')
    const { metrics } = await cdp.send('Performance.getMetrics')
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]))
    console.log(`${label}: script heap ${(usedSize / 1048576).toFixed(2)} MB, ${m.Nodes} nodes, ${m.JSEventListeners} listeners, ${m.Documents} documents`)
    if (SNAPSHOTS) {
      const chunks = []
      const take = (e) => chunks.push(e.chunk)
      cdp.on('HeapProfiler.addHeapSnapshotChunk', take)
      await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false })
      cdp.off('HeapProfiler.addHeapSnapshotChunk', take)
      writeFileSync(join(SNAPSHOTS, `${label.replace(/\W+/g, '-')}.heapsnapshot`), chunks.join(''))
    }
    return usedSize
  }

  let query = 0
  const search = async (count) => {
    await page.keyboard.press('Control+k')
    await page.locator('.qy-pal__input').waitFor()
    for (let i = 0; i < count; i++) {
      await page.keyboard.press('Control+a')
      await page.keyboard.type(`t${(query++ * 379) % 997}`)
      await page.waitForTimeout(60)
    }
    await page.keyboard.press('Escape')
    await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
  }
  const step = async (count) => {
    for (let i = 0; i < count; i++) {
      const before = await shown()
      await page.keyboard.press('ArrowRight')
      await page.waitForFunction((d) => document.querySelector('article.qy-day[data-date]')?.getAttribute('data-date') !== d, before)
    }
  }

  const first = await measure('at start')
  let last = first
  for (let r = 1; r <= ROUNDS; r++) {
    await step(SWITCHES / 2)
    await search(SEARCHES)
    await step(SWITCHES / 2)
    const now = await measure(`after round ${r} (on ${await shown()})`)
    console.log(`  round ${r}: ${((now - last) / 1024).toFixed(0)} KB more`)
    last = now
  }
  await harness.check()
} finally {
  await context.close()
  server.close()
}
