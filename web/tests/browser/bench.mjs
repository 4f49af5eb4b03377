// Speed figures of the views on the bench planner (300 tasks today, a 100 KB note, 500 batches),
// in Debian's Chromium on the production build:
//   first load     navigation start → the first frame that shows all 300 rows (includes loading
//                  the scripts and building the bench planner in the in-browser backend)
//   rows painted   a press on Today while another day is shown → the next frame after the page
//                  with its 300 rows (from the day cache) was committed and laid out
//   open editor    a click on a row's body → the editor committed and laid out
//   add-row key    one typed character in the add row → committed and laid out
//   time picker    a click on the time field → the picker placed and visible
//   settings open  Ctrl+, → the settings page committed and laid out
//   language switch  a click on a language in settings → relabelled, laid out and the next frame
// Each interaction is timed inside the page (script, React commit, style and layout), repeated,
// and reported as median and 95th percentile.   node tests/browser/bench.mjs [--runs N]
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { createHarness } from './harness.mjs'
import { startServer } from './server.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const dist = join(here, '..', '..', 'dist')
const CHROMIUM = process.env.QUILLARY_CHROMIUM ?? '/usr/bin/chromium'
const runsAt = process.argv.indexOf('--runs')
const RUNS = runsAt >= 0 ? Number(process.argv[runsAt + 1]) : 20
const LOADS = 5
/** Full motion is what users get unless they ask for less; --reduced measures reduced motion. */
const MOTION = !process.argv.includes('--reduced')

if (!existsSync(join(dist, 'index.html'))) {
  console.error('bench: the page is not built; run `npm run build` first')
  process.exit(1)
}

/** Before the page's scripts: notes the time of the first frame that shows 300 rows. */
const WATCH_ROWS = () => {
  window.__rowsPainted = null
  const look = () => {
    if (document.querySelectorAll('[data-task-id]').length >= 300) {
      window.__rowsPainted = performance.now()
      return
    }
    requestAnimationFrame(look)
  }
  requestAnimationFrame(look)
}

/** In the page: runs `act`, waits for `done()` through microtasks and tasks, forces layout; answers ms. */
const TIMED = async ([actSource, doneSource]) => {
  const act = new Function(`return (${actSource})`)()
  const done = new Function(`return (${doneSource})`)()
  const t0 = performance.now()
  act()
  for (let i = 0; i < 50 && !done(); i++) {
    if (i < 10) await Promise.resolve()
    else await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0) })
  }
  if (!done()) throw new Error('the interaction did not finish')
  document.body.getBoundingClientRect()
  return performance.now() - t0
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))]
  return { median: at(0.5), p95: at(0.95), runs: s.length }
}

const server = await startServer(dist)
const profile = mkdtempSync(join(tmpdir(), 'quillary-bench-'))
const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] })
const harness = createHarness(context, server.url)
const results = {}
try {
  const painted = []
  for (let i = 0; i < LOADS; i++) {
    await context.addInitScript(WATCH_ROWS)
    const page = await harness.open({ fixture: 'bench', motion: MOTION })
    await page.waitForFunction(() => window.__rowsPainted !== null, null, { timeout: 30_000 })
    painted.push(await page.evaluate(() => window.__rowsPainted))
    if (i < LOADS - 1) await page.close()
  }
  results['first load'] = stats(painted)

  const page = context.pages().at(-1)
  const rows = []
  for (let i = 0; i < RUNS; i++) {
    await page.getByRole('button', { name: 'Next day' }).click()
    await page.locator('.qy-page__numeral', { hasText: '13' }).waitFor()
    rows.push(
      await page.evaluate(async () => {
        const t0 = performance.now()
        document.querySelector('.qy-nav__item').click()
        while (document.querySelectorAll('[data-task-id]').length < 300) await new Promise((r) => requestAnimationFrame(r))
        await new Promise((r) => requestAnimationFrame(r))
        return performance.now() - t0
      }),
    )
  }
  results['rows painted'] = stats(rows)

  const rowBody = (n) => `document.querySelectorAll('.qy-row[data-task-id]:not([data-editing]) .qy-row__body')[${n}]`
  const timed = (act, done) => page.evaluate(TIMED, [act, done])

  const openEditor = []
  for (let i = 0; i < RUNS; i++) {
    openEditor.push(
      await timed(
        `() => { const b = ${rowBody(20 + i)}; const r = b.getBoundingClientRect(); const at = { bubbles: true, clientX: r.left + 5, clientY: r.top + 5 }; b.dispatchEvent(new PointerEvent('pointerdown', at)); b.dispatchEvent(new MouseEvent('click', at)) }`,
        `() => document.activeElement?.getAttribute('aria-label') === 'Task title'`,
      ),
    )
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.querySelector('.qy-editor'))
  }
  results['open editor'] = stats(openEditor)

  await page.locator('[data-row-id="__add__"]').scrollIntoViewIfNeeded()
  await page.locator('[data-row-id="__add__"]').click()
  await page.getByRole('textbox', { name: 'New task' }).waitFor()
  const keystroke = []
  for (let i = 0; i < RUNS; i++) {
    keystroke.push(
      await timed(
        `() => { const f = document.activeElement; const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set; window.__typed = f.value + 'x'; set.call(f, window.__typed); f.dispatchEvent(new InputEvent('input', { bubbles: true, data: 'x', inputType: 'insertText' })) }`,
        `() => document.activeElement.value === window.__typed && document.activeElement.defaultValue !== undefined`,
      ),
    )
  }
  results['add-row keystroke'] = stats(keystroke)
  await page.keyboard.press('Escape')

  const picker = []
  for (let i = 0; i < RUNS; i++) {
    await page.locator('.qy-row[data-task-id] .qy-row__body').nth(5).click()
    await page.locator('.qy-timefield').waitFor()
    picker.push(
      await timed(
        `() => document.querySelector('.qy-timefield').click()`,
        `() => { const p = document.querySelector('.qy-timepicker'); return !!p && p.style.visibility === 'visible' }`,
      ),
    )
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.querySelector('.qy-timepicker'))
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.querySelector('.qy-editor'))
  }
  results['time picker'] = stats(picker)

  // Settings: Ctrl+, → the settings page committed and laid out; a language switch there → the
  // page relabelled, laid out and painted (the next frame).
  const settingsOpen = []
  for (let i = 0; i < RUNS; i++) {
    settingsOpen.push(
      await timed(
        `() => window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', code: 'Comma', ctrlKey: true, bubbles: true, cancelable: true }))`,
        `() => !!document.querySelector('[data-qy-settings] .qy-setrow')`,
      ),
    )
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => !document.querySelector('[data-qy-settings]'))
  }
  results['settings open'] = stats(settingsOpen)

  await page.keyboard.press('Control+Comma')
  await page.locator('[data-qy-settings]').waitFor()
  const language = []
  for (let i = 0; i < RUNS; i++) {
    const target = i % 2 === 0 ? 'zh-Hans' : 'en'
    language.push(
      await page.evaluate(async (lang) => {
        const t0 = performance.now()
        document.querySelector(`[role="radio"][lang="${lang}"]`).click()
        while (document.documentElement.lang !== lang || document.querySelector('[data-qy-settings] h1')?.textContent !== (lang === 'en' ? 'Settings' : '设置')) {
          await new Promise((r) => setTimeout(r, 0))
        }
        document.body.getBoundingClientRect()
        await new Promise((r) => requestAnimationFrame(r))
        return performance.now() - t0
      }, target),
    )
  }
  results['language switch'] = stats(language)
  await harness.check()
} finally {
  await context.close()
  rmSync(profile, { recursive: true, force: true })
  await server.close()
}

const limits = { 'first load': Infinity, 'rows painted': 300, 'open editor': 16, 'add-row keystroke': 16, 'time picker': 16, 'settings open': 50, 'language switch': 100 }
console.log(`views bench (bench fixture, Chromium, production build, ${MOTION ? 'full' : 'reduced'} motion)`)
for (const [name, s] of Object.entries(results)) {
  const target = Number.isFinite(limits[name]) ? `target < ${limits[name]} ms; ${s.median < limits[name] ? 'ok' : 'SLOW'}` : 'for reference'
  console.log(`  ${name.padEnd(18)} median ${s.median.toFixed(1).padStart(6)} ms   p95 ${s.p95.toFixed(1).padStart(6)} ms   (${s.runs} runs; ${target})`)
}
