// The update and support notices: download with progress and reopen, failures, the silent
// automatic check, the support prompt's rules for when it shows, and the reviewed screenshots.
import assert from 'node:assert/strict'
import { settled } from './harness.mjs'

const updateCard = (page) => page.getByRole('region', { name: /^(Update|更新)$/ })
const supportCard = (page) => page.getByRole('region', { name: /^(Support Vorn|支持 Vorn)$/ })

/** Records every value the download bar showed, and every percentage text. */
const WATCH_PROGRESS = () => {
  window.__progress = { values: [], texts: [] }
  new MutationObserver(() => {
    const bar = document.querySelector('[role="progressbar"]')
    if (!bar) return
    const value = bar.getAttribute('aria-valuenow')
    const text = bar.nextElementSibling?.textContent ?? ''
    const seen = window.__progress
    if (value !== null && seen.values.at(-1) !== Number(value)) seen.values.push(Number(value))
    if (text && seen.texts.at(-1) !== text) seen.texts.push(text)
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true })
}

export const tests = [
  {
    name: 'an update found at start downloads with progress up to 100 % and offers "Reopen to finish"',
    async run({ open }) {
      const page = await open({ fixture: 'empty', params: { updater: 'available' } })
      await page.evaluate(WATCH_PROGRESS)
      const card = updateCard(page)
      await card.waitFor()
      assert.equal(await card.getByRole('heading').innerText(), 'New version 0.5.1')
      // The download is held until the card has been tried while it runs: on a busy machine it
      // could otherwise end before the key press below, which then reopens.
      await page.evaluate(() => window.__quillary.hold('updateInstall'))
      await card.getByRole('button', { name: 'Update' }).click()
      const bar = card.getByRole('progressbar', { name: 'Downloading' })
      await bar.waitFor()
      // While downloading the button keeps its room but cannot be seen or reached.
      assert.equal(await card.getByRole('button', { name: 'Update', includeHidden: true }).evaluate((b) => getComputedStyle(b).visibility), 'hidden')
      // Enter on the card does nothing now.
      await card.focus()
      await page.keyboard.press('Enter')
      assert.equal(await page.evaluate(() => window.__quillary.calls('updateInstall').length), 1)
      await page.evaluate(() => window.__quillary.release('updateInstall'))
      await card.getByRole('button', { name: 'Reopen to finish' }).waitFor()
      const { values, texts } = await page.evaluate(() => window.__progress)
      assert.equal(values.at(-1), 100)
      assert.equal(texts.at(-1), '100%')
      assert.deepEqual([...values].sort((a, b) => a - b), values, 'the bar only grows')
      assert.equal(await card.getByRole('progressbar').count(), 0)
      // Reopening in a plain browser reloads the page.
      const reloaded = page.waitForEvent('load')
      await card.getByRole('button', { name: 'Reopen to finish' }).click()
      await reloaded
    },
  },
  {
    name: 'a failed download says "Couldn’t download the update" and can be tried again; Escape closes the card',
    async run({ open }) {
      const page = await open({ fixture: 'empty', params: { updater: 'downloadFail' }, allow: [/\[updater\] download or install failed/] })
      const card = updateCard(page)
      await card.getByRole('button', { name: 'Update' }).click()
      await card.getByText('Couldn’t download the update').waitFor()
      assert.equal(await card.getByRole('button', { name: 'Update' }).isVisible(), true)
      // The card takes keys while it has the focus: Escape closes it and the focus goes back.
      await page.getByRole('button', { name: 'Activity' }).focus()
      await card.focus()
      await page.keyboard.press('Escape')
      await card.waitFor({ state: 'detached' })
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Activity')
    },
  },
  {
    name: 'a failed check is silent at start and says "Couldn’t check for updates" from the settings button',
    async run({ open }) {
      const page = await open({ fixture: 'empty', params: { updater: 'checkFail' }, allow: [/\[updater\] check failed/] })
      await page.waitForFunction(() => window.__quillary.calls('updateCheck').length === 1)
      // Once the check has failed and the page has drawn what followed.
      await settled(page, 'updateCheck')
      assert.equal(await updateCard(page).count(), 0)
      await page.keyboard.press('Control+Comma')
      const failure = page.getByText('Couldn’t check for updates')
      assert.equal(await failure.isVisible(), false)
      await page.getByRole('button', { name: 'Check for updates' }).click()
      await failure.waitFor()
      assert.equal(await updateCard(page).count(), 0)
    },
  },
  {
    name: 'the support prompt waits for the update check, and its close is for good',
    async run({ open, context }) {
      // In the page, from its start: when the update check was asked for and when the card appeared.
      await context.addInitScript(() => {
        window.__seen = {}
        const look = () => {
          const seen = window.__seen
          if (seen.check === undefined && window.__quillary?.calls('updateCheck').length) seen.check = performance.now()
          if (seen.card === undefined && document.querySelector('.qy-notice')) seen.card = performance.now()
          if (seen.card === undefined) requestAnimationFrame(look)
        }
        requestAnimationFrame(look)
      })
      // The in-browser check takes 700 ms.
      const page = await open({ fixture: 'empty', params: { updater: 'current', support: 'due' } })
      const card = supportCard(page)
      await card.waitFor()
      assert.equal(await card.getByRole('heading').innerText(), 'Support Vorn')
      const seen = await page.evaluate(() => window.__seen)
      assert.ok(seen.card - seen.check >= 650, `the card came ${seen.card - seen.check} ms after the check started`)
      await card.getByRole('button', { name: 'Close' }).click()
      await card.waitFor({ state: 'detached' })
      // A focus asks for the support state again; once it has answered, no card.
      const asked = await page.evaluate(() => window.__quillary.count('supportStatus'))
      await page.evaluate(() => window.dispatchEvent(new Event('focus')))
      await page.waitForFunction((n) => window.__quillary.count('supportStatus') > n, asked)
      await settled(page, 'supportStatus')
      assert.equal(await supportCard(page).count(), 0)
      assert.equal(await page.evaluate(() => window.__quillary.calls('supportDismiss').length), 1)
    },
  },
  {
    name: 'the support prompt never shows in a start that showed an update card; Support opens the page and dismisses',
    async run({ open }) {
      const withUpdate = await open({ fixture: 'empty', params: { updater: 'available', support: 'due' } })
      await updateCard(withUpdate).getByRole('button', { name: 'Close' }).click()
      await updateCard(withUpdate).waitFor({ state: 'detached' })
      // The check has finished (its card came) and the support state has been read.
      await withUpdate.waitForFunction(() => window.__quillary.count('supportStatus') > 0)
      await settled(withUpdate)
      assert.equal(await supportCard(withUpdate).count(), 0)
      await withUpdate.close()

      const page = await open({ fixture: 'empty', params: { support: 'due' } })
      await supportCard(page).getByRole('button', { name: 'Support' }).click()
      await supportCard(page).waitFor({ state: 'detached' })
      assert.equal(await page.evaluate(() => window.__quillary.calls('supportOpen').length), 1)
      assert.equal(await page.evaluate(() => window.__quillary.calls('supportDismiss').length), 1)
    },
  },
  {
    name: 'the settings page leaves room under its rows while a card shows',
    async run({ open }) {
      const page = await open({ fixture: 'empty', params: { support: 'due' } })
      await supportCard(page).waitFor()
      await page.keyboard.press('Control+Comma')
      const frame = page.locator('[data-qy-settings]')
      await frame.waitFor()
      assert.equal(await frame.getAttribute('data-notice'), '')
      assert.equal(await frame.evaluate((el) => getComputedStyle(el).paddingBottom), '192px')
      await page.locator('.qy-viewarea').evaluate((el) => el.scrollTo(0, el.scrollHeight))
      const last = await page.locator('.qy-setrow').last().boundingBox()
      const card = await supportCard(page).boundingBox()
      assert.ok(last.y + last.height <= card.y, 'the last row stays above the card')
    },
  },
  {
    name: 'screenshots of the update card (offered, downloading) and the support card, light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const theme of ['light', 'dark']) {
        for (const lang of ['en', 'zh-Hans']) {
          const page = await open({ fixture: 'demo', theme, lang, params: { updater: 'available' } })
          const card = updateCard(page)
          await card.waitFor()
          await shot(page, 'notice-update', { theme, lang })
          await page.close()

          const downloading = await open({ fixture: 'demo', theme, lang, params: { updater: 'available' } })
          await updateCard(downloading).getByRole('button', { name: /^(Update|更新)$/ }).click()
          await downloading.waitForFunction(() => Number(document.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow')) >= 40)
          await shot(downloading, 'notice-downloading', { theme, lang })
          await downloading.close()

          const support = await open({ fixture: 'demo', theme, lang, params: { support: 'due' } })
          await supportCard(support).waitFor()
          await shot(support, 'notice-support', { theme, lang })
          await support.close()
        }
      }
    },
  },
]
