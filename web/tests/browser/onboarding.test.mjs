// The introduction: when it shows, what it blocks, how it pages and closes, what it stores, and
// the reviewed screenshots.
import assert from 'node:assert/strict'

const dialog = (page) => page.getByRole('dialog')
const onboardedWrites = (page) => page.evaluate(() => window.__quillary.calls('settingsSet').filter(([p]) => 'onboarded' in p).map(([p]) => p))

export const tests = [
  {
    name: 'a first start shows it; shortcuts do nothing; Enter pages on and Start stores onboarded',
    async run({ open }) {
      const page = await open({ fixture: 'empty', params: { onboarding: 1 } })
      const box = dialog(page)
      await box.waitFor()
      assert.equal(await box.getAttribute('data-page'), 'day')
      assert.equal(await box.getAttribute('aria-modal'), 'true')
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Continue')
      assert.equal(await page.locator('.qy-app').evaluate((el) => el.inert), true)
      // Named by the page's title, described by its text.
      assert.equal(await page.getByRole('dialog', { name: 'One page a day' }).count(), 1)
      // Keys reach no action while it is open.
      for (const key of ['Control+KeyK', 'Control+Comma', 'Control+Digit2', 'ArrowRight']) await page.keyboard.press(key)
      assert.equal(await page.locator('[data-qy-settings]').count(), 0)
      assert.equal(await page.locator('.qy-sidebar [aria-current="page"]').innerText(), 'Today')
      assert.equal(await box.getAttribute('data-page'), 'day')

      await page.keyboard.press('Enter')
      assert.equal(await box.getAttribute('data-page'), 'add')
      assert.deepEqual(await box.locator('.vn-btn').allInnerTexts(), ['Back', 'Continue'])
      await page.keyboard.press('Enter')
      assert.equal(await box.getAttribute('data-page'), 'agent')
      assert.equal(await page.getByRole('button', { name: 'Page 3' }).getAttribute('aria-current'), 'step')
      assert.deepEqual(await onboardedWrites(page), [])
      await page.keyboard.press('Enter') // Start
      await box.waitFor({ state: 'detached' })
      await page.waitForFunction(() => window.__quillary.calls('settingsSet').length > 0)
      assert.deepEqual(await onboardedWrites(page), [{ onboarded: true }])
      // Keys work again.
      await page.keyboard.press('Control+Comma')
      await page.locator('[data-qy-settings]').waitFor()
    },
  },
  {
    name: 'the dots jump, Back steps back; Skip on the first page and a press on the scrim close and store',
    async run({ open }) {
      const page = await open({ fixture: 'empty', params: { onboarding: 1 } })
      const box = dialog(page)
      await page.getByRole('button', { name: 'Page 3' }).click()
      assert.equal(await box.getAttribute('data-page'), 'agent')
      await page.getByRole('button', { name: 'Back' }).click()
      assert.equal(await box.getAttribute('data-page'), 'add')
      await page.getByRole('button', { name: 'Page 1' }).click()
      await page.getByRole('button', { name: 'Skip' }).click()
      await box.waitFor({ state: 'detached' })
      await page.waitForFunction(() => window.__quillary.calls('settingsSet').length > 0)
      assert.deepEqual(await onboardedWrites(page), [{ onboarded: true }])
      await page.close()

      const again = await open({ fixture: 'empty', params: { onboarding: 1 } })
      await dialog(again).waitFor()
      await again.mouse.click(5, 5) // the scrim, outside the dialog
      await dialog(again).waitFor({ state: 'detached' })
      await again.waitForFunction(() => window.__quillary.calls('settingsSet').length > 0)
      assert.deepEqual(await onboardedWrites(again), [{ onboarded: true }])
    },
  },
  {
    name: 'replayed from the settings page, Skip and a press on the scrim give the focus back to Watch again, as Escape does',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.keyboard.press('Control+Comma')
      const again = page.getByRole('button', { name: 'Watch again' })
      const ways = {
        Skip: () => page.getByRole('button', { name: 'Skip' }).click(),
        scrim: () => page.mouse.click(5, 5),
      }
      for (const [way, close] of Object.entries(ways)) {
        await again.click()
        await dialog(page).waitFor()
        await close()
        await dialog(page).waitFor({ state: 'detached' })
        assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Watch again', way)
      }
    },
  },
  {
    name: 'not shown in a plain browser without the address parameter, nor to a user already onboarded',
    async run({ open }) {
      const plain = await open({ fixture: 'empty' })
      await plain.waitForTimeout(800)
      assert.equal(await dialog(plain).count(), 0)
      await plain.close()
      // The stored planner keeps onboarded: Start once, then a new start shows nothing.
      const first = await open({ fixture: null, params: { onboarding: 1 } })
      await dialog(first).waitFor()
      await first.keyboard.press('Escape')
      await first.waitForFunction(() => window.__quillary.calls('settingsSet').length > 0)
      await first.reload()
      await first.locator('.qy-app').waitFor()
      await first.waitForTimeout(800)
      assert.equal(await dialog(first).count(), 0)
    },
  },
  {
    name: 'screenshots of the three pages in light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const theme of ['light', 'dark']) {
        for (const lang of ['en', 'zh-Hans']) {
          const page = await open({ fixture: 'empty', theme, lang, params: { onboarding: 1 } })
          const box = dialog(page)
          await box.waitFor()
          for (const name of ['day', 'add', 'agent']) {
            assert.equal(await box.getAttribute('data-page'), name)
            await shot(page, `onboarding-${name}`, { theme, lang })
            if (name !== 'agent') await page.keyboard.press('Enter')
          }
          await page.close()
        }
      }
    },
  },
  {
    name: 'with motion on, the scenes loop and start afresh on every page',
    async run({ open, shot }) {
      const page = await open({ fixture: 'empty', motion: true, params: { onboarding: 1 } })
      await dialog(page).waitFor()
      await page.keyboard.press('Enter')
      const running = () =>
        page.locator('.qy-onb-add__typed').evaluate((el) => el.getAnimations().map((a) => [a.animationName, a.playState, Math.round(a.currentTime)]))
      assert.deepEqual((await running()).map(([name, state]) => [name, state]), [['qy-onb-typed', 'running']])
      // The loop's states at fixed points: typed text shown to 48 %, gone from 54 %; the new row in from 58 %.
      const at = (fraction) =>
        page.evaluate((f) => {
          for (const a of document.querySelector('.qy-onb-art').getAnimations({ subtree: true })) {
            if (a.animationName === 'qy-onb-caret') continue
            a.pause()
            a.currentTime = f * 4800
          }
          const opacity = (sel) => Number(getComputedStyle(document.querySelector(sel)).opacity)
          return [opacity('.qy-onb-add__typed'), opacity('.qy-onb-add__new')]
        }, fraction)
      assert.deepEqual(await at(0.2), [1, 0])
      assert.deepEqual(await at(0.7), [0, 1])
      await shot(page, 'onboarding-add-moving', { theme: 'light', lang: 'en' })
      await page.getByRole('button', { name: 'Back' }).click()
      await page.getByRole('button', { name: 'Continue' }).click()
      const [[, , time]] = await running()
      assert.ok(time < 1000, `the loop starts again (at ${time} ms)`)
    },
  },
]
