// The sidebar: view items with their counts, and the month calendar's marks and keys.
import assert from 'node:assert/strict'
import { oneDayPage } from './harness.mjs'

const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))
const monthLabel = (page) => page.locator('#qy-cal-month').innerText()
const cell = (page, name) => page.getByRole('gridcell', { name })
const columnPitch = (page) =>
  page.evaluate(() => {
    const [a, b] = document.querySelectorAll('.qy-sidecal [role="rowgroup"] [role="row"]')[0].children
    return b.getBoundingClientRect().left - a.getBoundingClientRect().left
  })
const discAtRest = (page) => page.waitForFunction(() => getComputedStyle(document.querySelector('.qy-cal__sel')).transform === 'none')
const selectedDay = (page, day) => page.locator('.qy-cal__day[aria-selected="true"]', { hasText: new RegExp(`^${day}$`) }).waitFor()

/**
 * Installed before the page's scripts: animation frames and performance.now() that a test can hold,
 * so that the disc's slide (driven by script, frame by frame) is read at known moments however slowly
 * the machine runs. window.__frames.hold() stops the frames (their callbacks wait); step(ms) runs
 * them as 16 ms frames of page time; release() lets frames run again, page time going on from there.
 */
const FRAME_CLOCK = () => {
  const realFrame = window.requestAnimationFrame.bind(window)
  const realCancel = window.cancelAnimationFrame.bind(window)
  const realNow = performance.now.bind(performance)
  let offset = 0
  let heldAt = null
  let waiting = new Map()
  const running = new Map()
  let nextId = 1
  const now = () => heldAt ?? realNow() + offset
  const schedule = (id, callback) => {
    running.set(
      id,
      realFrame((t) => {
        running.delete(id)
        if (heldAt !== null) waiting.set(id, callback)
        else callback(t + offset)
      }),
    )
  }
  Object.defineProperty(performance, 'now', { value: now, configurable: true })
  window.requestAnimationFrame = (callback) => {
    const id = nextId++
    if (heldAt !== null) waiting.set(id, callback)
    else schedule(id, callback)
    return id
  }
  window.cancelAnimationFrame = (id) => {
    waiting.delete(id)
    if (running.has(id)) realCancel(running.get(id))
    running.delete(id)
  }
  window.__frames = {
    hold() {
      heldAt = now()
    },
    // Each frame's work is followed by a task's end (the page's microtasks and tasks run between
    // frames, as they do in a browser's own frames).
    async step(ms) {
      for (let t = 0; t < ms; t += 16) {
        heldAt += 16
        const due = waiting
        waiting = new Map()
        for (const callback of due.values()) callback(heldAt)
        await new Promise((resolve) => setTimeout(resolve, 0))
      }
    },
    release() {
      offset = heldAt - realNow()
      heldAt = null
      const due = waiting
      waiting = new Map()
      for (const [id, callback] of due) schedule(id, callback)
    },
  }
}

/**
 * With the page's frames held from before `act`, the selection disc's offset from its cell after
 * each of `moments` (milliseconds of page time since the change). Every disc on the page counts
 * (a month leaving keeps its own until it has faded): the largest offset of any.
 */
async function discPath(page, act, moments) {
  await page.evaluate(() => window.__frames.hold())
  try {
    await act()
    return await page.evaluate(async (moments) => {
      let at = 0
      const path = []
      for (const moment of moments) {
        await window.__frames.step(moment - at)
        at = moment
        let x = 0
        let y = 0
        for (const disc of document.querySelectorAll('.qy-cal__sel')) {
          const m = new DOMMatrix(getComputedStyle(disc).transform)
          if (Math.abs(m.m41) > Math.abs(x)) x = m.m41
          if (Math.abs(m.m42) > Math.abs(y)) y = m.m42
        }
        path.push({ x: Math.round(x * 10) / 10, y: Math.round(y * 10) / 10 })
      }
      return path
    }, moments)
  } finally {
    await page.evaluate(() => window.__frames.release())
  }
}
const SLIDE_MOMENTS = [16, 150, 2000]

/** The demo with full motion, its frames held by the test (FRAME_CLOCK), once the day and the disc are drawn. */
async function openWithHeldFrames(context, open) {
  await context.addInitScript(FRAME_CLOCK)
  const page = await open({ fixture: 'demo', motion: true })
  await page.locator('.qy-day__group--note').waitFor()
  await page.locator('.qy-cal__sel').waitFor()
  return page
}

export const tests = [
  {
    name: 'the view items: counts with descriptions, and Today current only on today',
    async run({ open }) {
      const empty = await open({ fixture: 'empty' })
      const upcoming = empty.getByRole('button', { name: 'Upcoming' })
      await empty.locator('.qy-nav').waitFor()
      assert.equal(await upcoming.getAttribute('aria-describedby'), null)
      assert.equal(await upcoming.locator('.qy-nav__count').count(), 0)

      const page = await open({ fixture: 'demo' })
      const item = page.getByRole('button', { name: 'Upcoming' })
      await item.locator('.qy-nav__count').waitFor()
      const count = await item.locator('.qy-nav__count').innerText()
      assert.ok(Number(count) > 0)
      const described = await item.evaluate((el) => document.getElementById(el.getAttribute('aria-describedby'))?.textContent)
      assert.equal(described, `${count} overdue`)
      assert.equal(await page.getByRole('button', { name: 'Unscheduled' }).locator('.qy-nav__count').innerText(), '4')

      const today = page.getByRole('button', { name: 'Today', exact: true })
      assert.equal(await today.getAttribute('aria-current'), 'page')
      await page.getByRole('button', { name: 'Next day' }).click()
      await page.locator('.qy-page__numeral', { hasText: '13' }).waitFor()
      assert.equal(await page.locator('.qy-nav [aria-current="page"]').count(), 0)
      await item.click()
      assert.equal(await item.getAttribute('aria-current'), 'page')
    },
  },
  {
    name: 'calendar: the selection disc slides to the next day on a day switch by key',
    async run({ context, open }) {
      const page = await openWithHeldFrames(context, open)
      const pitch = await columnPitch(page)
      const [start, middle, end] = await discPath(
        page,
        async () => {
          await page.keyboard.press('ArrowRight')
          await selectedDay(page, 13)
        },
        SLIDE_MOMENTS,
      )
      // It starts on the day left, a column to the left, and comes to rest on the new day.
      assert.ok(start.x < -0.8 * pitch && start.x >= -pitch - 1, `starts on the day left (${start.x} px, a column is ${pitch} px)`)
      assert.ok(middle.x < -2 && middle.x > start.x, `on its way (${middle.x} px)`)
      assert.deepEqual(end, { x: 0, y: 0 })
      assert.ok(start.y === 0 && middle.y === 0, `along the row (${start.y}, ${middle.y} px)`)
      await discAtRest(page)
    },
  },
  {
    name: 'calendar: the disc after a few day switches (screenshots, light and dark)',
    async run({ open, shot }) {
      for (const theme of ['light', 'dark']) {
        const page = await open({ fixture: 'demo', motion: true, theme })
        await page.locator('.qy-day__group--note').waitFor()
        for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowLeft']) {
          await page.keyboard.press(key)
          await page.waitForTimeout(60)
        }
        await page.locator('.qy-cal__day[aria-selected="true"]', { hasText: /^14$/ }).waitFor()
        await discAtRest(page)
        assert.equal(await page.locator('.qy-cal__sel').count(), 1)
        await shot(page, 'calendar-after-day-switches', { theme, lang: 'en' })
      }
    },
  },
  {
    name: 'calendar: the disc goes down a row to the next week, and is at its cell at once on a new month or under reduced motion',
    async run({ context, open }) {
      const page = await openWithHeldFrames(context, open)
      const down = await discPath(
        page,
        async () => {
          await cell(page, 'Wednesday, March 19, 2025').click()
          await selectedDay(page, 19)
        },
        SLIDE_MOMENTS,
      )
      assert.ok(down[0].y < -4 && down[0].x === 0, `from a row up, straight down (${JSON.stringify(down[0])})`)
      assert.ok(down[1].y < 0 && down[1].y > down[0].y, `on its way (${JSON.stringify(down[1])})`)
      assert.deepEqual(down[2], { x: 0, y: 0 })

      // A day of the next month shown in this one's grid: the calendar turns to that month.
      const turned = await discPath(
        page,
        async () => {
          await page.locator('.qy-cal__day[data-date="2025-04-02"]').click()
          await selectedDay(page, 2)
        },
        SLIDE_MOMENTS,
      )
      assert.equal(await monthLabel(page), 'Apr 2025')
      assert.deepEqual(turned, SLIDE_MOMENTS.map(() => ({ x: 0, y: 0 })))

      const still = await open({ fixture: 'demo' })
      await still.locator('.qy-day__group--note').waitFor()
      await still.locator('.qy-cal__sel').waitFor()
      const reduced = await discPath(
        still,
        async () => {
          await still.keyboard.press('ArrowRight')
          await selectedDay(still, 13)
        },
        SLIDE_MOMENTS,
      )
      assert.deepEqual(reduced, SLIDE_MOMENTS.map(() => ({ x: 0, y: 0 })))
    },
  },
  {
    name: 'calendar: the today ring widens around the disc as the selection comes back to today',
    async run({ context, open }) {
      const page = await open({ fixture: 'demo', motion: true })
      await page.locator('.qy-day__group--note').waitFor()
      const ring = page.locator('.qy-cal__ring')
      await page.keyboard.press('ArrowRight')
      await selectedDay(page, 13)
      await page.waitForFunction(() => document.querySelector('.qy-cal__ring').getBoundingClientRect().width === 24)
      // The page's animation clock stands still from before the key, so the ring's transition is
      // read at its start, a fifth of the way and its end, however slowly frames come.
      const cdp = await context.newCDPSession(page)
      await cdp.send('Animation.enable')
      await cdp.send('Animation.setPlaybackRate', { playbackRate: 0 })
      try {
        await page.keyboard.press('ArrowLeft')
        await selectedDay(page, 12)
        const widths = await ring.evaluate((el) => {
          const running = el.getAnimations()
          if (!running.length) return null
          const width = () => Math.round(el.getBoundingClientRect().width * 10) / 10
          const at = (fraction) => {
            for (const a of running) {
              a.pause()
              a.currentTime = a.effect.getComputedTiming().endTime * fraction
            }
            return width()
          }
          const seen = [at(0), at(0.2)]
          for (const a of running) a.finish()
          return [...seen, width()]
        })
        assert.ok(widths, 'the ring widens by a transition')
        const [start, between, end] = widths
        assert.equal(start, 24)
        assert.ok(between > 24 && between < 30, `widens over time (${widths})`)
        assert.equal(end, 30)
      } finally {
        await cdp.send('Animation.setPlaybackRate', { playbackRate: 1 })
      }
    },
  },
  {
    name: 'calendar marks: a day with an open task has a solid dot, with only finished tasks a hollow one',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const tomorrow = cell(page, 'Thursday, March 13, 2025')
      assert.equal(await tomorrow.getAttribute('data-mark'), null)
      await page.locator('[data-row-id="__add__"]').click()
      await page.getByRole('textbox', { name: 'New task' }).fill('pick up parcel tomorrow')
      await page.keyboard.press('Enter')
      await page.locator('.qy-cal__day[data-date="2025-03-13"][data-mark="solid"]').waitFor()
      await page.keyboard.press('Escape')
      await tomorrow.click()
      await page.getByRole('checkbox', { name: 'pick up parcel' }).click()
      await page.locator('.qy-cal__day[data-date="2025-03-13"][data-mark="hollow"]').waitFor()
      assert.equal(await cell(page, 'Friday, March 14, 2025').getAttribute('data-mark'), null)
    },
  },
  {
    // Each style sheet the page adds to the document, however briefly, leaves memory behind in the
    // desktop engine, so stepping through days and months must add none. Under reduced motion no
    // month leaves at all; with full motion see leaving.test.mjs.
    name: 'calendar months: under reduced motion, stepping days into the next month adds no style sheet and shows the new month',
    async run({ open, shot }) {
      const page = await open({ fixture: 'empty' })
      await page.locator('.qy-page__numeral', { hasText: '12' }).waitFor()
      await page.evaluate(() => {
        window.__styleSheetsAdded = 0
        new MutationObserver((records) => {
          for (const r of records) for (const n of r.addedNodes) if (n.nodeName === 'STYLE' || n.nodeName === 'LINK') window.__styleSheetsAdded++
        }).observe(document, { childList: true, subtree: true })
      })
      for (let i = 0; i < 25; i++) await page.keyboard.press('ArrowRight')
      await page.locator('.qy-page__numeral', { hasText: '6' }).waitFor()
      assert.equal(await monthLabel(page), 'Apr 2025')
      await page.locator('.qy-cal__day[data-date="2025-04-06"][aria-selected="true"]').waitFor()
      assert.equal(await page.locator('.qy-cal__day[aria-selected="true"]').count(), 1)
      assert.equal(await page.locator('.qy-cal__body').count(), 1)
      assert.equal(await page.locator('.qy-cal__body').getAttribute('data-body'), '2025-04:1')
      // The month's own days, Monday first: 31 March to 11 May.
      const days = await page.locator('.qy-cal__day').evaluateAll((els) => els.map((e) => e.getAttribute('data-date')))
      assert.equal(days.length, 42)
      assert.deepEqual([days[0], days.at(-1)], ['2025-03-31', '2025-05-11'])
      await shot(page, 'calendar-next-month', { theme: 'light', lang: 'en' })
      // And back into March with the calendar's own button.
      await page.getByRole('button', { name: 'Previous month' }).click()
      assert.equal(await monthLabel(page), 'Mar 2025')
      await page.locator('.qy-cal__day[data-date="2025-03-01"]').waitFor()
      assert.equal(await page.evaluate(() => window.__styleSheetsAdded), 0)
    },
  },
  // With full motion the month left behind fades out beside the new one while focus moves on.
  ...[false, true].map((motion) => ({
    name: `calendar keys${motion ? ' (full motion)' : ''}: Page Up from 31 March shows February with the 28th focused; Right onto 1 April keeps March; Down leaves the grid`,
    async run({ open }) {
      const page = await open({ fixture: 'empty', motion })
      await cell(page, 'Monday, March 31, 2025').click()
      await page.locator('.qy-page__numeral', { hasText: '31' }).waitFor()
      await oneDayPage(page)
      await page.keyboard.press('PageUp')
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Friday, February 28, 2025')
      assert.equal(await monthLabel(page), 'Feb 2025')
      assert.equal(await page.locator('.qy-page__numeral').innerText(), '31', 'moving by key keeps the selected day')
      await page.keyboard.press('PageDown')
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Friday, March 28, 2025')
      await page.keyboard.press('End') // Sunday 30 March
      await page.keyboard.press('ArrowRight') // Monday 31 March
      await page.keyboard.press('ArrowRight') // Tuesday 1 April, still in March's grid
      assert.equal(await focusedName(page), 'Tuesday, April 1, 2025')
      assert.equal(await monthLabel(page), 'Mar 2025')
      await page.keyboard.press('ArrowDown') // 8 April: below the grid
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Tuesday, April 8, 2025')
      assert.equal(await monthLabel(page), 'Apr 2025')
      await page.keyboard.press('Enter')
      await page.locator('.qy-page__numeral', { hasText: '8' }).waitFor()
    },
  })),
  {
    name: 'tabbing into a month with neither the selected day nor today lands on its first day',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const next = page.getByRole('button', { name: 'Next month' })
      await next.click()
      await next.click()
      assert.equal(await monthLabel(page), 'May 2025')
      await next.focus()
      await page.keyboard.press('Tab')
      assert.equal(await focusedName(page), 'Thursday, May 1, 2025')
    },
  },
  {
    name: 'with weeks starting on Sunday the first column is Sunday',
    async run({ open }) {
      const page = await open({ fixture: null })
      await page.locator('[data-task-id]').first().waitFor()
      await page.evaluate(() => {
        const state = JSON.parse(localStorage.getItem('quillary:mock:v1'))
        state.meta.settings = JSON.stringify({ ...JSON.parse(state.meta.settings ?? '{}'), weekStart: 7 })
        localStorage.setItem('quillary:mock:v1', JSON.stringify(state))
      })
      await page.reload()
      await page.waitForFunction(() => document.querySelector('.qy-sidecal [role="columnheader"]')?.getAttribute('aria-label') === 'Sunday')
      const first = await page.locator('.qy-sidecal .qy-cal__body .qy-cal__day').first().getAttribute('aria-label')
      assert.equal(first, 'Sunday, February 23, 2025')
    },
  },
]
