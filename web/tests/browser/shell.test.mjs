// The App shell: corner button, activity column, status bar, toast timing, day navigation and the
// reviewed screenshots.
import assert from 'node:assert/strict'
import { slow } from './harness.mjs'

const statusItems = (page) => page.locator('.qy-statusbar > span').evaluateAll((els) => els.map((e) => ({ text: e.textContent, hidden: getComputedStyle(e).visibility === 'hidden', ariaHidden: e.getAttribute('aria-hidden') })))
const columns = (page) => page.locator('.qy-app').evaluate((el) => getComputedStyle(el).gridTemplateColumns)

export const tests = [
  {
    name: 'the corner button sits 16 px from the left, centred in the 56 px title bar',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const box = await page.getByRole('button', { name: 'Settings' }).boundingBox()
      assert.deepEqual([box.x, box.y, box.width, box.height], [16, 14, 28, 28])
      assert.equal(await page.getByRole('button', { name: 'Settings' }).getAttribute('title'), 'Settings  Ctrl+,')
      assert.equal(await page.getByRole('button', { name: 'Previous day' }).getAttribute('title'), 'Previous day  ←')
      assert.equal(await page.locator('.qy-app').getAttribute('data-native'), null)
    },
  },
  {
    name: 'opening activity adds a 320 px column at 900 px and none at 899 px',
    async run({ open }) {
      for (const [width, expected] of [
        [900, '232px 348px 320px'],
        [899, '232px 667px'],
      ]) {
        const page = await open({ fixture: 'empty', width })
        assert.equal(await columns(page), width === 900 ? '232px 668px' : '232px 667px')
        const toggle = page.getByRole('button', { name: 'Activity', exact: true })
        await toggle.click()
        assert.equal(await toggle.getAttribute('aria-pressed'), 'true')
        assert.equal(await columns(page), expected)
        // Below 900 px the panel covers the title bar's toggle; its key closes it.
        await page.keyboard.press('Control+Shift+A')
        assert.equal(await toggle.getAttribute('aria-pressed'), 'false')
        await page.close()
      }
    },
  },
  {
    name: 'the status bar shows motto, date and counts, and keeps the room of a count it does not know yet',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.locator('[data-task-id]').first().waitFor()
      await page.waitForFunction(() => document.querySelectorAll('.qy-statusbar > span')[2]?.style.visibility !== 'hidden')
      assert.deepEqual(
        (await statusItems(page)).map((i) => i.text),
        ['Vorn but better', '2025.03.12', '2 of 8 done'],
      )
      // A day that is not cached: its count is invisible (but there) until it loads (held back
      // until the status bar has been looked at).
      await page.evaluate(() => window.__quillary.hold('dayGet'))
      await page.getByRole('gridcell', { name: 'Friday, March 28, 2025' }).click()
      const [, date, count] = await statusItems(page)
      assert.equal(date.text, '2025.03.28')
      assert.equal(count.hidden, true)
      assert.equal(count.ariaHidden, 'true')
      const box = await page.locator('.qy-statusbar > span').nth(2).boundingBox()
      assert.ok(box && box.width > 0, 'the hidden count keeps its room')
      await page.evaluate(() => window.__quillary.release('dayGet'))
      await page.waitForFunction(() => document.querySelectorAll('.qy-statusbar > span')[2]?.style.visibility !== 'hidden')
      assert.equal((await statusItems(page))[2].text, '0 of 0 done')
    },
  },
  {
    name: 'a hovered toast with two actions stays for 10 s and goes about 5 s after the pointer leaves',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.locator('[data-task-id]').first().waitFor()
      // Timed in the page, where the toast keeps its time: when the agent's change was made
      // (before the toast's time starts), when it came (drawn after its time started: a busy
      // machine can draw it late), when the pointer entered and left it, when it went.
      await page.evaluate(() => {
        const seen = (window.__toast = {})
        new MutationObserver(() => {
          const el = document.querySelector('.qy-toast')
          if (el && seen.came === undefined) {
            seen.came = performance.now()
            el.addEventListener('pointerenter', () => (seen.entered ??= performance.now()))
            el.addEventListener('pointerleave', () => (seen.left ??= performance.now()))
          }
          if (!el && seen.came !== undefined) seen.went ??= performance.now()
        }).observe(document.body, { subtree: true, childList: true })
      })
      await page.evaluate(() => {
        window.__toast.asked = performance.now()
        window.__quillary.simulateAgent('move')
      })
      const toast = page.locator('.qy-toast')
      await toast.waitFor()
      assert.deepEqual(await toast.getByRole('button').allInnerTexts(), ['Go', 'Undo'])
      assert.equal(await page.getByRole('status', { name: 'Notifications' }).count(), 1)
      await toast.hover()
      await page.waitForTimeout(10_000)
      assert.equal(await toast.count(), 1, 'still there after 10 s under the pointer')
      await page.mouse.move(5, 700)
      await toast.waitFor({ state: 'detached' })
      const { asked, came, entered, left, went } = await page.evaluate(() => window.__toast)
      assert.ok(left - entered >= 10_000, `under the pointer for ${Math.round(left - entered)} ms`)
      // Its 5 s run while it is not under the pointer: what was left of them when the pointer came
      // runs from when the pointer left. Counted from the change, the time without the pointer is
      // 5 s at least; counted from when it was drawn, 5 s and a limit for the drawing at most.
      const after = went - left
      const before = entered - asked
      assert.ok(after >= 5000 - before - 50, `gone ${Math.round(after)} ms after the pointer left, ${Math.round(before)} ms after the change`)
      const shown = entered - came + after
      assert.ok(shown < 5000 + slow(2000), `shown ${Math.round(shown)} ms without the pointer over it`)
    },
  },
  {
    name: 'keys and buttons move between days; Today shows only away from today',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.locator('[data-task-id]').first().waitFor()
      const numeral = page.locator('.qy-page__numeral')
      assert.equal(await page.getByRole('button', { name: 'Go to today' }).count(), 0)
      await page.keyboard.press('ArrowRight')
      await numeral.filter({ hasText: '13' }).waitFor()
      await page.getByRole('button', { name: 'Go to today' }).click()
      await numeral.filter({ hasText: '12' }).waitFor()
      await page.getByRole('button', { name: 'Previous day' }).click()
      await numeral.filter({ hasText: '11' }).waitFor()
      await page.keyboard.press('Control+KeyT')
      await numeral.filter({ hasText: '12' }).waitFor()
      assert.equal(await page.getByRole('button', { name: 'Go to today' }).count(), 0)
    },
  },
  {
    name: 'screenshots of the day view and the editor, light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const theme of ['light', 'dark']) {
        for (const lang of ['en', 'zh-Hans']) {
          const page = await open({ fixture: 'demo', theme, lang })
          await page.locator('[data-task-id]').first().waitFor()
          await page.evaluate(() => document.fonts.ready)
          await shot(page, 'day', { theme, lang })
          await page.locator('.qy-row[data-task-id] .qy-row__title').nth(10).click()
          await page.locator('.qy-editor').waitFor()
          // The opened editor scrolls itself into view, and a scroll closes the time picker: press
          // the time field again if the scroll came after the first press.
          for (let attempt = 0; ; attempt++) {
            await page.locator('.qy-timefield').click()
            try {
              await page.locator('.qy-timepicker').waitFor({ timeout: slow(3000) })
              break
            } catch (error) {
              if (attempt === 4) throw error
            }
          }
          await shot(page, 'editor', { theme, lang })
          await page.keyboard.press('Escape')
          await page.locator('.qy-editor__datebtn').click()
          await page.locator('.qy-datepicker').waitFor()
          await shot(page, 'datepicker', { theme, lang })
          await page.close()
        }
      }
    },
  },
]
