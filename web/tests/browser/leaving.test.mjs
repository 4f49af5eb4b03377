// With full motion, what leaves (a view, a toast, a month of the calendar) fades out where it was
// while what replaces it enters in its place, and none of it adds a style sheet to the document:
// the desktop window's engine keeps memory from every style sheet it has seen, even one removed at
// once. Each case freezes the animations halfway through to look at both, then lets them finish.
import assert from 'node:assert/strict'

/** Counts STYLE and LINK elements added to the document from now on. */
const watchStyleSheets = (page) =>
  page.evaluate(() => {
    window.__styleSheetsAdded = 0
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n.nodeName === 'STYLE' || n.nodeName === 'LINK') window.__styleSheetsAdded++
    }).observe(document, { childList: true, subtree: true })
  })

/**
 * The element's layout box on screen, its animated transform taken off (the translate property,
 * which does not animate, stays in).
 */
const BOX = (el) => {
  const r = el.getBoundingClientRect()
  const t = getComputedStyle(el).transform
  const m = t === 'none' ? { e: 0, f: 0 } : new DOMMatrixReadOnly(t)
  return { left: r.left - m.e, top: r.top - m.f, width: r.width, height: r.height, bottom: r.bottom - m.f, centre: (r.left + r.right) / 2 - m.e }
}

/**
 * From the next change on, pauses every running animation of the page halfway through on the
 * first frame where the element at `selector` is animating (its exit has started); the round trips
 * of the test would otherwise take longer than the exit itself. `frozen(page)` waits for it.
 */
const freezeWhenAnimating = (page, selector) =>
  page.evaluate((selector) => {
    window.__frozen = false
    const look = () => {
      const el = document.querySelector(selector)
      const all = document.getAnimations()
      if (!el || !all.some((a) => a.effect?.target === el)) return requestAnimationFrame(look)
      for (const a of all) {
        a.pause()
        a.currentTime = (Number(a.effect?.getComputedTiming().duration) || 0) / 2
      }
      window.__frozen = true
    }
    requestAnimationFrame(look)
  }, selector)
const frozen = (page) => page.waitForFunction(() => window.__frozen)
const resume = (page) => page.evaluate(() => document.getAnimations().forEach((a) => a.play()))

/** What both have in common: the leaving one stays put and fades, the entering one takes its place. */
const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1, `${what}: ${a} vs ${b}`)

const cases = [
  {
    what: 'a view switch',
    fixture: 'demo',
    ready: (page) => page.locator('[data-task-id]').first().waitFor(),
    leaving: '.qy-viewarea__page[data-page="day"]',
    entering: '.qy-viewarea__page[data-page="upcoming"]',
    change: (page) => page.getByRole('button', { name: 'Upcoming' }).click(),
    // Both pages start at the top left of the view area with its width.
    same: ['left', 'top', 'width'],
  },
  {
    what: 'a toast',
    fixture: 'demo',
    ready: async (page) => {
      await page.locator('[data-task-id]').first().waitFor()
      await page.evaluate(() => window.__quillary.simulateAgent('move'))
      await page.locator('.qy-toast').waitFor()
      await page.waitForFunction(() => document.getAnimations().length === 0)
    },
    leaving: async (page) => `.qy-toast[data-toast-id="${await page.locator('.qy-toast').getAttribute('data-toast-id')}"]`,
    entering: async (page) => `.qy-toast:not([data-toast-id="${await page.locator('.qy-toast').getAttribute('data-toast-id')}"])`,
    change: (page) => page.evaluate(() => window.__quillary.simulateAgent('add')),
    // Toasts sit centred above the status bar whatever their width.
    same: ['bottom', 'centre'],
  },
  {
    what: 'a month change',
    fixture: 'empty',
    ready: (page) => page.locator('.qy-page__numeral', { hasText: '12' }).waitFor(),
    leaving: '.qy-cal__body[data-body="2025-03:1"]',
    entering: '.qy-cal__body[data-body="2025-04:1"]',
    change: (page) => page.getByRole('button', { name: 'Next month' }).click(),
    same: ['left', 'top', 'width'],
  },
]

export const tests = cases.map((c) => ({
  name: `with full motion, ${c.what} fades the old one out in place while the new one enters, and adds no style sheet`,
  async run({ open, shot }) {
    for (const theme of ['light', 'dark']) {
      const page = await open({ fixture: c.fixture, motion: true, theme })
      await c.ready(page)
      await page.evaluate(() => document.fonts.ready)
      const pick = async (sel) => (typeof sel === 'function' ? await sel(page) : sel)
      const leavingAt = await pick(c.leaving)
      const leaving = page.locator(leavingAt)
      const entering = page.locator(await pick(c.entering))
      const before = await leaving.evaluate(BOX)
      await watchStyleSheets(page)
      await freezeWhenAnimating(page, leavingAt)

      await c.change(page)
      await frozen(page)
      await entering.waitFor()
      const mid = { old: await leaving.evaluate(BOX), new: await entering.evaluate(BOX) }
      for (const k of ['left', 'top', 'width', 'height']) near(mid.old[k], before[k], `the leaving element's ${k} while it fades`)
      for (const k of c.same) near(mid.new[k], before[k], `the entering element's ${k}`)
      const fading = Number(await leaving.evaluate((el) => getComputedStyle(el).opacity))
      assert.ok(fading > 0 && fading < 1, `halfway out the leaving element is partly seen (opacity ${fading})`)
      await shot(page, `leaving-${c.what.replaceAll(' ', '-')}-mid`, { theme, lang: 'en' })

      await resume(page)
      await leaving.waitFor({ state: 'detached' })
      const after = await entering.evaluate(BOX)
      for (const k of c.same) near(after[k], mid.new[k], `the entering element's ${k} once the old one has gone`)
      await shot(page, `leaving-${c.what.replaceAll(' ', '-')}-after`, { theme, lang: 'en' })
      assert.equal(await page.evaluate(() => window.__styleSheetsAdded), 0, 'style sheets added')
      await page.close()
    }
  },
}))

tests.push({
  name: 'with full motion, a view that comes back while it is still leaving takes its place in the flow again',
  async run({ open }) {
    const page = await open({ fixture: 'demo', motion: true })
    await page.locator('[data-task-id]').first().waitFor()
    const day = page.locator('.qy-viewarea__page[data-page="day"]')
    const before = await day.evaluate(BOX)
    await freezeWhenAnimating(page, '.qy-viewarea__page[data-page="day"]')
    await page.getByRole('button', { name: 'Upcoming' }).click()
    await frozen(page)
    assert.equal(await day.evaluate((el) => getComputedStyle(el).position), 'absolute')
    // Past the 150 ms within which switches are instant, so the day page is brought back rather
    // than made anew.
    await page.waitForTimeout(300)
    await page.getByRole('button', { name: 'Today', exact: true }).click()
    await page.locator('.qy-viewarea__page[data-page="upcoming"]').waitFor({ state: 'detached' })
    assert.equal(await day.count(), 1)
    assert.equal(await day.evaluate((el) => getComputedStyle(el).position), 'static')
    assert.equal(await day.evaluate((el) => el.style.cssText.includes('width')), false)
    const back = await day.evaluate(BOX)
    for (const k of ['left', 'top', 'width']) near(back[k], before[k], `the day page's ${k} once back`)
  },
})
