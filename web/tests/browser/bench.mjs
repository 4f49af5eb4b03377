// Speed figures of the views on the bench planner (300 tasks today, 300 in the next fourteen days,
// a 100 KB note, 500 batches, two monthly routines with a year of instances), in Debian's Chromium
// on the production build:
//   first load     navigation start → the first frame that shows all 300 rows (includes loading
//                  the scripts and building the bench planner in the in-browser backend)
//   rows painted   a press on Today while another day is shown → the next frame after the page
//                  with its 300 rows (from the day cache) was committed and laid out
//   open editor    a click on a row's body → the editor committed and laid out
//   add-row key    one typed character in the add row → committed and laid out
//   time picker    a click on the time field → the picker placed and visible
//   upcoming       a press on Upcoming in the routines view → the view painted with its first
//                  rows (shown) and with all 300 (all rows); cold: the first showing, lists loaded;
//                  from day: shown, when the day page with its 300 rows is the view it replaces
//   settings open  Ctrl+, → the settings page committed and laid out
//   language switch  a click on a language in settings → relabelled, laid out and the next frame
//   day switch     → on a day of the next fortnight (about 20 tasks, in the day cache) → the next
//                  day's page committed and laid out; "day first visit": the same before the
//                  day is cached (includes the in-browser backend's answer)
//   selection step ↓ on today's 300 rows → the next row selected, committed and laid out
//   note static    a day with a 100 KB note (the bench note's text, one per day, so never cached,
//                  in the stored demo planner: the bench planner's own note sits beside 300 rows)
//                  shown: from the day's data being there (the key, or the backend's answer when
//                  the day had to be read) to its static note committed and laid out, the page
//                  switch included; "cached": the day shown again, its rendering cloned
//   note editor    a press on that static note, once the page has settled (its animations done) →
//                  the editor mounted, laid out, caret placed
//   note keystroke one character typed into the 100 KB note's editor → the transaction applied,
//                  the page's reaction committed and laid out
// Each interaction is timed inside the page (script, React commit, style and layout), repeated,
// and reported as median and 95th percentile.
//   node tests/browser/bench.mjs [--runs N] [--reduced] [--note] [--trace FILE]
// QUILLARY_BENCH_DIST measures another build of the page than web/dist.
// --note measures only the note; --trace writes a performance trace of the note's editor mounts and
// keystrokes (open it in Chromium's DevTools, Performance panel). QUILLARY_BENCH_CSS adds a style
// sheet to the note's page, to compare a style change without a build (desktop/e2e/bench.mjs
// keystroke takes the same variable, for the program's engine).
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { createHarness, oneDayPage } from './harness.mjs'
import { startServer } from './server.mjs'

const here = dirname(fileURLToPath(import.meta.url))
/** QUILLARY_BENCH_DIST: another build of the page (to compare two builds one after the other). */
const dist = process.env.QUILLARY_BENCH_DIST ?? join(here, '..', '..', 'dist')
const CHROMIUM = process.env.QUILLARY_CHROMIUM ?? '/usr/bin/chromium'
const runsAt = process.argv.indexOf('--runs')
const RUNS = runsAt >= 0 ? Number(process.argv[runsAt + 1]) : 20
const LOADS = 5
/** Full motion is what users get unless they ask for less; --reduced measures reduced motion. */
const MOTION = !process.argv.includes('--reduced')
/** --note: only the note's figures. */
const NOTE_ONLY = process.argv.includes('--note')
/** --trace FILE: a Chromium performance trace of the note's editor mount and typing, for DevTools. */
const traceAt = process.argv.indexOf('--trace')
const TRACE = traceAt >= 0 ? process.argv[traceAt + 1] : null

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

/** Starts a Chromium performance trace of `page`; `stop(file)` writes it where DevTools can open it. */
async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page)
  const categories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.frame', 'v8.execute', 'blink.user_timing', 'disabled-by-default-v8.cpu_profiler']
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: categories }, transferMode: 'ReturnAsStream' })
  return {
    async stop(file) {
      const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve))
      await cdp.send('Tracing.end')
      const { stream } = await complete
      const parts = []
      for (;;) {
        const chunk = await cdp.send('IO.read', { handle: stream })
        parts.push(chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString() : chunk.data)
        if (chunk.eof) break
      }
      await cdp.send('IO.close', { handle: stream })
      writeFileSync(file, parts.join(''))
      await cdp.detach()
    },
  }
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))]
  return { median: at(0.5), p95: at(0.95), min: s[0], runs: s.length }
}

const server = await startServer(dist)
const profile = mkdtempSync(join(tmpdir(), 'quillary-bench-'))
const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] })
const harness = createHarness(context, server.url)
const results = {}
try {
  // ---- helpers of the day page and the note ----
  /** In the page: runs `act`, then turns the event loop until `done()` (at most 5 s); forces layout; answers ms. */
  const UNTIL = async ([actSource, doneSource]) => {
    const act = new Function(`return (${actSource})`)()
    const done = new Function(`return (${doneSource})`)()
    const turn = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0) })
    const t0 = performance.now()
    act()
    while (!done()) {
      if (performance.now() - t0 > 5000) throw new Error('the interaction did not finish')
      await turn()
    }
    document.body.getBoundingClientRect()
    return performance.now() - t0
  }
  const key = (name) => `() => { document.activeElement?.blur?.(); window.dispatchEvent(new KeyboardEvent('keydown', { key: '${name}', code: '${name}', bubbles: true, cancelable: true })) }`
  const dayShown = (date) => `() => !!document.querySelector('.qy-day[data-date="${date}"] .qy-day__groups')`
  const plusDays = (date, n) => {
    const d = new Date(`${date}T12:00:00`)
    d.setDate(d.getDate() + n)
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
  }

  if (!NOTE_ONLY) {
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

    // Upcoming with 300 tasks over the next fourteen days: a press on its sidebar item → the next
    // frame after the view with its first rows (a window's worth) was committed and laid out
    // ("shown"), and after all 300 rows were ("all rows"). Measured from the routines view, and for
    // reference from the day page with its own 300 rows, which then has to leave as well. The first
    // showing loads the lists from the in-browser backend ("cold"); later ones find them cached.
    const showUpcoming = () =>
      page.evaluate(async () => {
        const rows = () => document.querySelectorAll('.qy-upcoming [data-task-id]').length
        const frame = () => new Promise((r) => requestAnimationFrame(r))
        const t0 = performance.now()
        document.querySelectorAll('.qy-nav__item')[1].click()
        while (rows() === 0) await frame()
        document.body.getBoundingClientRect()
        await frame()
        const shown = performance.now() - t0
        while (rows() < 300) await frame()
        await frame()
        return { shown, all: performance.now() - t0 }
      })
    const leaveUpcoming = async (key) => {
      await page.keyboard.press(key)
      await page.locator('.qy-upcoming').waitFor({ state: 'detached' })
      await page.waitForTimeout(300)
    }
    await leaveUpcoming('Control+4')
    const cold = await showUpcoming()
    results['upcoming (cold)'] = stats([cold.shown])
    // The in-browser backend computes its answers on the page's own thread, inside the effects that
    // ask for them; the desktop's core answers from its own thread. The view's background reloads
    // are therefore answered 200 ms later here, after the measured frames.
    await page.evaluate(() => {
      window.__quillary.delay('tasksList', 200)
      window.__quillary.delay('dayGet', 200)
    })
    const fromRoutines = []
    const fromDay = []
    for (let i = 0; i < RUNS; i++) {
      await leaveUpcoming('Control+4')
      fromRoutines.push(await showUpcoming())
      await leaveUpcoming('Control+1')
      fromDay.push(await showUpcoming())
    }
    results['upcoming shown'] = stats(fromRoutines.map((u) => u.shown))
    results['upcoming all rows'] = stats(fromRoutines.map((u) => u.all))
    results['upcoming from day'] = stats(fromDay.map((u) => u.shown))
    await page.evaluate(() => {
      window.__quillary.delay('tasksList', 0)
      window.__quillary.delay('dayGet', 0)
    })

    // ---- command palette and activity panel ----
    // palette keystroke   one typed character in the palette over 30 kept hits → the input and
    //                     the re-highlighted entries committed and laid out
    // 30 hits             the search's answer → 30 task hits committed and laid out
    // sources a year      the answer for hits a year apart → the routine boxes drawn after the
    //                     lookups of the days the hits name (tasksList, one short range each)
    //                     committed and laid out
    // panel open          a press on the activity toggle → 50 of the 500 batches laid out (filter All)
    // show more           a press on Show more → 100 batches laid out (a fresh page each run)
    const palette = await harness.open({ fixture: 'bench', motion: MOTION })
    await palette.locator('[data-task-id]').first().waitFor()
    await palette.keyboard.press('Control+k')
    await palette.locator('.qy-pal__input').waitFor()

    /** In the page: types `query` into the palette and times the answer → `ready()` laid out. */
    const afterAnswer = ([query, readySource]) =>
      new Promise((resolve, reject) => {
        const ready = new Function(`return (${readySource})`)()
        const field = document.querySelector('.qy-pal__input')
        const before = window.__quillary.answeredAt('search')
        const list = document.getElementById('qy-pal-list')
        const timeout = setTimeout(() => reject(new Error(`no answer for ${query}`)), 5000)
        const watch = new MutationObserver(() => {
          const answered = window.__quillary.answeredAt('search')
          if (answered === before || !ready()) return
          document.body.getBoundingClientRect()
          const t = performance.now() - answered
          watch.disconnect()
          clearTimeout(timeout)
          resolve(t)
        })
        watch.observe(list, { childList: true, subtree: true, characterData: true, attributes: true })
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set
        set.call(field, query)
        field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }))
      })

    const hits30 = []
    const words = ['review', 'draft', 'plan', 'design', 'budget', 'email', 'call', 'fix']
    for (let i = 0; i < RUNS; i++) {
      const word = words[i % words.length]
      hits30.push(
        await palette.evaluate(afterAnswer, [
          word,
          `() => { const e = document.querySelectorAll('.qy-pal__entry[data-kind="task"]'); return e.length === 30 && e[0].querySelector('mark')?.textContent.toLowerCase() === ${JSON.stringify(word)} }`,
        ]),
      )
    }
    results['30 hits'] = stats(hits30)

    const keystrokes = await palette.evaluate(async (runs) => {
      const field = document.querySelector('.qy-pal__input')
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set
      const out = []
      for (let i = 0; i < runs; i++) {
        // Typing and deleting one letter, 40 ms apart: under the search's pause, so the 30 kept hits stay.
        const next = i % 2 === 0 ? `${field.value}s` : field.value.slice(0, -1)
        const t0 = performance.now()
        set.call(field, next)
        field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: i % 2 === 0 ? 'insertText' : 'deleteContentBackward' }))
        if (field.value !== next || document.querySelectorAll('.qy-pal__entry[data-kind="task"]').length !== 30) throw new Error('the echo did not show')
        document.body.getBoundingClientRect()
        out.push(performance.now() - t0)
        await new Promise((r) => setTimeout(r, 40))
      }
      return out
    }, RUNS)
    results['palette keystroke'] = stats(keystrokes)

    const yearApart = []
    for (let i = 0; i < RUNS; i++) {
      const [query, title] = i % 2 === 0 ? ['monthly review', 'Monthly review'] : ['pay rent', 'Pay rent']
      yearApart.push(
        await palette.evaluate(afterAnswer, [
          query,
          `() => { const e = [...document.querySelectorAll('.qy-pal__entry[data-kind="task"]')]; return e.length === 12 && e.every((x) => x.textContent.startsWith(${JSON.stringify(title)}) && x.querySelector('.qy-check--round')) }`,
        ]),
      )
    }
    results['sources a year'] = stats(yearApart)
    await palette.keyboard.press('Escape')
    await palette.locator('.qy-pal-layer').waitFor({ state: 'detached' })

    /** In the page: presses `selector` and times it until `count` batches are laid out. */
    const batchesShown = ([selector, count]) =>
      new Promise((resolve, reject) => {
        const t0 = performance.now()
        document.querySelector(selector).click()
        const timeout = setTimeout(() => reject(new Error('the batches did not show')), 5000)
        const look = () => {
          if (document.querySelectorAll('.qy-batch').length >= count) {
            document.body.getBoundingClientRect()
            clearTimeout(timeout)
            resolve(performance.now() - t0)
            return
          }
          const c = new MessageChannel()
          c.port1.onmessage = look
          c.port2.postMessage(0)
        }
        look()
      })
    const toggle = '.qy-daynav [aria-label="Activity"]'
    /** Opens the panel and picks All (a third of the bench's batches are an assistant's). */
    const openOnAll = async () => {
      await palette.evaluate((sel) => document.querySelector(sel).click(), toggle)
      await palette.getByRole('radio', { name: 'All' }).click()
      await palette.locator('.qy-batch').nth(49).waitFor()
    }
    await openOnAll()
    await palette.evaluate((sel) => document.querySelector(sel).click(), toggle)
    await palette.locator('.qy-activity').waitFor({ state: 'detached' })
    const panelOpen = []
    for (let i = 0; i < RUNS; i++) {
      panelOpen.push(await palette.evaluate(batchesShown, [toggle, 50]))
      await palette.evaluate((sel) => document.querySelector(sel).click(), toggle)
      await palette.locator('.qy-activity').waitFor({ state: 'detached' })
    }
    results['panel open'] = stats(panelOpen)

    const showMore = []
    for (let i = 0; i < Math.min(RUNS, 8); i++) {
      if (i > 0) {
        await palette.reload()
        await palette.locator('[data-task-id]').first().waitFor()
      }
      await openOnAll()
      showMore.push(await palette.evaluate(batchesShown, ['.qy-activity__more', 100]))
    }
    results['show more'] = stats(showMore)
    // The day page's tab comes to the front again: a tab behind the palette's would have its timers
    // throttled to one a second.
    await page.bringToFront()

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

    // ---- day page ----
    const dayPage = await harness.open({ fixture: 'bench', motion: MOTION })
    await dayPage.locator('[data-task-id]').nth(299).waitFor()
    const FIRST = '2025-03-13'
    const LAST = '2025-03-20'
    const firstVisit = []
    let at = '2025-03-12'
    while (at !== LAST) {
      const next = plusDays(at, 1)
      const ms = await dayPage.evaluate(UNTIL, [key('ArrowRight'), dayShown(next)])
      if (at !== '2025-03-12') firstVisit.push(ms)
      at = next
    }
    results['day first visit'] = stats(firstVisit)
    await oneDayPage(dayPage)
    const daySwitch = []
    let step = -1
    for (let i = 0; i < RUNS * 2; i++) {
      if ((step < 0 && at === FIRST) || (step > 0 && at === LAST)) step = -step
      const next = plusDays(at, step)
      daySwitch.push(await dayPage.evaluate(UNTIL, [key(step > 0 ? 'ArrowRight' : 'ArrowLeft'), dayShown(next)]))
      at = next
      // One page at a time: the cross-fade of the last switch ends before the next (a held key is
      // measured by the repeat itself, not here).
      await oneDayPage(dayPage)
    }
    results['day switch'] = stats(daySwitch)

    await dayPage.getByRole('button', { name: 'Today' }).first().click()
    await dayPage.locator('.qy-day[data-date="2025-03-12"] [data-task-id]').nth(299).waitFor()
    await oneDayPage(dayPage)
    const selectionStep = []
    for (let i = 0; i < RUNS * 2; i++) {
      selectionStep.push(
        await dayPage.evaluate(UNTIL, [
          `() => { window.__selected = document.querySelector('.qy-row[data-selected]'); (${key('ArrowDown')})() }`,
          `() => { const s = document.querySelector('.qy-row[data-selected]'); return !!s && s !== window.__selected }`,
        ]),
      )
    }
    results['selection step'] = stats(selectionStep)
    await dayPage.close()
  }

  // The note: the stored planner (the demo one) with a 100 KB note on each of the days below, each
  // its own text. Idle callbacks never come, so a note stays static until it is pressed.
  const NOTE_DAYS = Array.from({ length: Math.max(4, Math.min(RUNS, 8)) }, (_, i) => plusDays('2025-03-16', i))
  if (process.env.QUILLARY_BENCH_CSS) {
    await context.addInitScript((css) => {
      document.addEventListener('DOMContentLoaded', () => document.head.append(Object.assign(document.createElement('style'), { textContent: css })))
    }, process.env.QUILLARY_BENCH_CSS)
  }
  await context.addInitScript(() => {
    window.requestIdleCallback = () => 1
    window.cancelIdleCallback = () => {}
  })
  const notePage = await harness.open({ fixture: null, motion: MOTION })
  await notePage.evaluate((dates) => {
    const state = JSON.parse(localStorage.getItem('quillary:mock:v1'))
    const paragraph = '- [ ] Follow up on the numbers in the weekly report, then update the summary for the team. 跟进周报里的数字。\n'
    for (const date of dates) {
      let text = `# Notes of ${date}\n\n`
      while (text.length < 100_000) text += paragraph
      state.notes[date] = { date, contentMd: text, rev: 1, updatedAt: `${date} 08:00:00`, updatedBy: 'user' }
    }
    localStorage.setItem('quillary:mock:v1', JSON.stringify(state))
  }, NOTE_DAYS)
  await notePage.reload()
  await notePage.locator('.qy-app').waitFor()
  // Go to the day before the first note day.
  for (let d = '2025-03-12'; d !== plusDays(NOTE_DAYS[0], -1); d = plusDays(d, 1)) {
    await notePage.evaluate(UNTIL, [key('ArrowRight'), dayShown(plusDays(d, 1))])
  }
  await oneDayPage(notePage)
  const staticCold = []
  const staticCached = []
  const mount = []
  const noteKeys = []
  const staticDoc = (date) => `.qy-day[data-date="${date}"] .qy-note__doc--static`
  /**
   * In the page: presses the key, then times from the day's data being there (the key, or the
   * backend's answer when the day had to be read) to the static note at `selector` laid out.
   */
  const NOTE_SHOWN = ([keyAct, selector]) =>
    new Promise((resolve, reject) => {
      const before = window.__quillary.answeredAt('dayGet')
      const timeout = setTimeout(() => reject(new Error('the note did not show')), 10_000)
      const look = () => {
        const el = document.querySelector(selector)
        if (el && el.childElementCount > 0) {
          document.body.getBoundingClientRect()
          clearTimeout(timeout)
          const answered = window.__quillary.answeredAt('dayGet')
          resolve(performance.now() - Math.max(t0, answered !== before ? answered : t0))
          return
        }
        const c = new MessageChannel()
        c.port1.onmessage = look
        c.port2.postMessage(0)
      }
      const t0 = performance.now()
      new Function(`return (${keyAct})`)()()
      look()
    })
  // Static, first showing (never shown before, so its rendering is built).
  for (const date of NOTE_DAYS) {
    staticCold.push(await notePage.evaluate(NOTE_SHOWN, [key('ArrowRight'), staticDoc(date)]))
    await oneDayPage(notePage)
  }
  /** A press on the static note's tenth item → the editor; then RUNS typed characters. */
  const editAndType = async (date) => {
    await notePage.evaluate((sel) => document.querySelectorAll(`${sel} li`)[10].scrollIntoView({ block: 'center' }), staticDoc(date))
    // The press comes once the page has settled, as a reader's would: the day's entrance has
    // finished animating and the scroll has been drawn. Otherwise the end of that animation and the
    // scroll's repaint of the whole page fall into the frame after the mount, now and then.
    await notePage.evaluate(async () => {
      const ending = document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)
      await Promise.race([Promise.all(ending.map((a) => a.finished.catch(() => {}))), new Promise((r) => setTimeout(r, 2000))])
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    })
    if (TRACE) await notePage.evaluate(() => performance.mark('note:mount'))
    mount.push(
      await notePage.evaluate(UNTIL, [
        `() => { const li = document.querySelectorAll('${staticDoc(date)} li')[10]; const r = li.getBoundingClientRect(); const at = { bubbles: true, cancelable: true, button: 0, clientX: r.left + 40, clientY: r.top + r.height / 2 }; li.dispatchEvent(new PointerEvent('pointerdown', at)) }`,
        `() => !!document.activeElement?.closest('.qy-day[data-date="${date}"] .ProseMirror') && document.activeElement.editor?.view.hasFocus()`,
      ]),
    )
    if (TRACE) await notePage.evaluate(() => performance.mark('note:keys'))
    noteKeys.push(
      ...(await notePage.evaluate(async (runs) => {
        const turn = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0) })
        const editor = document.activeElement.editor
        const out = []
        for (let i = 0; i < runs; i++) {
          let applied = false
          editor.once('update', () => { applied = true })
          const t0 = performance.now()
          document.execCommand('insertText', false, 'x')
          while (!applied) {
            if (performance.now() - t0 > 5000) throw new Error('the keystroke was not applied')
            await turn()
          }
          // What the page does in reply to the change runs in the task after the transaction.
          await turn()
          document.body.getBoundingClientRect()
          out.push(performance.now() - t0)
          await new Promise((r) => setTimeout(r, 30))
        }
        return out
      }, RUNS)),
    )
    if (TRACE) await notePage.evaluate(() => performance.mark('note:end'))
  }
  // Shown again, going back (nothing edited yet): the static note comes from its cache.
  for (const date of [...NOTE_DAYS].reverse().slice(1)) {
    staticCached.push(await notePage.evaluate(NOTE_SHOWN, [key('ArrowLeft'), staticDoc(date)]))
    await oneDayPage(notePage)
  }
  // Then forward again: on each day the editor, and typing.
  const tracing = TRACE ? await startTrace(notePage) : null
  for (const [i, date] of NOTE_DAYS.entries()) {
    if (i > 0) {
      await notePage.evaluate(UNTIL, [key('ArrowRight'), dayShown(date)])
      await oneDayPage(notePage)
    }
    await editAndType(date)
  }
  if (tracing) await tracing.stop(TRACE)
  results['note static'] = stats(staticCold)
  results['note static cached'] = stats(staticCached)
  results['note editor'] = stats(mount)
  results['note keystroke'] = stats(noteKeys)

  await harness.check()
} finally {
  await context.close()
  rmSync(profile, { recursive: true, force: true })
  await server.close()
}

const limits = {
  'first load': Infinity,
  'rows painted': 300,
  'open editor': 16,
  'add-row keystroke': 16,
  'time picker': 16,
  'palette keystroke': 16,
  '30 hits': 16,
  'sources a year': 50,
  'panel open': 100,
  'show more': 50,
}
limits['upcoming (cold)'] = Infinity
limits['upcoming shown'] = 50
limits['upcoming all rows'] = Infinity
limits['upcoming from day'] = Infinity
limits['settings open'] = 50
limits['language switch'] = 100
limits['day first visit'] = Infinity
limits['day switch'] = 50
limits['selection step'] = 16
limits['note static'] = 30
limits['note static cached'] = 30
limits['note editor'] = 150
limits['note keystroke'] = 16
console.log(`views bench (bench fixture, Chromium, production build, ${MOTION ? 'full' : 'reduced'} motion)`)
for (const [name, s] of Object.entries(results)) {
  const target = Number.isFinite(limits[name]) ? `target < ${limits[name]} ms; ${s.median < limits[name] ? 'ok' : 'SLOW'}` : 'for reference'
  console.log(`  ${name.padEnd(18)} median ${s.median.toFixed(1).padStart(6)} ms   p95 ${s.p95.toFixed(1).padStart(6)} ms   min ${s.min.toFixed(1).padStart(6)} ms   (${s.runs} runs; ${target})`)
}
