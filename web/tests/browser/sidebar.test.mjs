// The sidebar: view items with their counts, and the month calendar's marks and keys.
import assert from 'node:assert/strict'

const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))
const monthLabel = (page) => page.locator('#qy-cal-month').innerText()
const cell = (page, name) => page.getByRole('gridcell', { name })
const columnPitch = (page) =>
  page.evaluate(() => {
    const [a, b] = document.querySelectorAll('.qy-sidecal [role="rowgroup"] [role="row"]')[0].children
    return b.getBoundingClientRect().left - a.getBoundingClientRect().left
  })
const discAtRest = (page) => page.waitForFunction(() => getComputedStyle(document.querySelector('.qy-cal__sel')).transform === 'none')
/** Over the next 400 ms of frames, how far the selection disc is drawn from its cell, at most. */
const discOffset = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        let x = 0
        let y = 0
        const t0 = performance.now()
        const look = () => {
          const disc = document.querySelector('.qy-cal__sel')
          if (disc) {
            const m = new DOMMatrix(getComputedStyle(disc).transform)
            x = Math.max(x, Math.abs(m.m41))
            y = Math.max(y, Math.abs(m.m42))
          }
          if (performance.now() - t0 < 400) requestAnimationFrame(look)
          else resolve({ x, y })
        }
        requestAnimationFrame(look)
      }),
  )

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
    async run({ open }) {
      const page = await open({ fixture: 'demo', motion: true })
      await page.locator('.qy-day__group--note').waitFor()
      await page.locator('.qy-cal__sel').waitFor()
      const pitch = await columnPitch(page)
      const offset = discOffset(page)
      await page.keyboard.press('ArrowRight')
      const { x, y } = await offset
      // It starts from the day left, one column to the left, and comes to rest on the new day.
      assert.ok(x > 4, `the disc slides from the day left (largest offset ${x} px)`)
      assert.ok(x <= pitch + 1, `no further than the day left (${x} px, a column is ${pitch} px)`)
      assert.ok(y < 1, `along the row (${y} px)`)
      await page.locator('.qy-cal__day[aria-selected="true"]', { hasText: /^13$/ }).waitFor()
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
    async run({ open }) {
      const page = await open({ fixture: 'demo', motion: true })
      await page.locator('.qy-day__group--note').waitFor()
      await page.locator('.qy-cal__sel').waitFor()
      const next = discOffset(page)
      await cell(page, 'Wednesday, March 19, 2025').click()
      const down = await next
      assert.ok(down.y > 4 && down.x < 1, `straight down a row (${down.x}, ${down.y} px)`)
      await discAtRest(page)

      // A day of the next month shown in this one's grid: the calendar turns to that month.
      const turned = discOffset(page)
      await page.locator('.qy-cal__day[data-date="2025-04-02"]').click()
      const none = await turned
      assert.equal(await monthLabel(page), 'Apr 2025')
      assert.deepEqual(none, { x: 0, y: 0 })

      const still = await open({ fixture: 'demo' })
      await still.locator('.qy-day__group--note').waitFor()
      await still.locator('.qy-cal__sel').waitFor()
      const reduced = discOffset(still)
      await still.keyboard.press('ArrowRight')
      assert.deepEqual(await reduced, { x: 0, y: 0 })
      await still.locator('.qy-cal__day[aria-selected="true"]', { hasText: /^13$/ }).waitFor()
    },
  },
  {
    name: 'calendar: the today ring widens around the disc as the selection comes back to today',
    async run({ open }) {
      const page = await open({ fixture: 'demo', motion: true })
      await page.locator('.qy-day__group--note').waitFor()
      const ring = page.locator('.qy-cal__ring')
      await page.keyboard.press('ArrowRight')
      await page.locator('.qy-cal__day[aria-selected="true"]', { hasText: /^13$/ }).waitFor()
      await page.waitForFunction(() => document.querySelector('.qy-cal__ring').getBoundingClientRect().width === 24)
      // The ring's widths over the frames after the key: some between its two sizes.
      const widths = ring.evaluate(
        (el) =>
          new Promise((resolve) => {
            const seen = new Set()
            const t0 = performance.now()
            const look = () => {
              seen.add(Math.round(el.getBoundingClientRect().width * 10) / 10)
              if (performance.now() - t0 < 500) requestAnimationFrame(look)
              else resolve([...seen])
            }
            requestAnimationFrame(look)
          }),
      )
      await page.keyboard.press('ArrowLeft')
      const seen = await widths
      assert.ok(seen.includes(30), `ends around the disc (${seen})`)
      assert.ok(seen.some((w) => w > 24 && w < 30), `widens over frames (${seen})`)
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
