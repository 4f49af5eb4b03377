// The settings page by keyboard and pointer: opening and closing with focus given back, the
// segmented controls, theme, motion and language, failed saves and backups, the tutorial replay,
// the Agent rows, and the reviewed screenshots.
import assert from 'node:assert/strict'

const settingsPage = (page) => page.getByRole('article', { name: /^(Settings|设置)$/ })
const group = (page, name) => page.getByRole('radiogroup', { name })
const checked = (page, name) => group(page, name).locator('[aria-checked="true"]').innerText()
const theme = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'))
const toast = (page) => page.locator('.qy-toast__message')

async function openSettings(page) {
  await page.keyboard.press('Control+Comma')
  await settingsPage(page).waitFor()
}

export const tests = [
  {
    name: 'Ctrl+, opens settings, Escape closes them and the focus goes back',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await page.locator('.qy-titlebar').getByRole('button', { name: 'Activity' }).focus()
      await page.evaluate(() => (document.activeElement.dataset.probe = 'came-from'))
      await openSettings(page)
      // Into the page, then Escape from one of its controls.
      await group(page, 'Theme').getByRole('radio', { name: 'Auto' }).focus()
      await page.keyboard.press('Escape')
      await settingsPage(page).waitFor({ state: 'detached' })
      await page.waitForFunction(() => document.activeElement?.dataset.probe === 'came-from')
      // Ctrl+, also closes them again.
      await openSettings(page)
      await page.keyboard.press('Control+Comma')
      await settingsPage(page).waitFor({ state: 'detached' })
    },
  },
  {
    name: 'arrows move the choice in a segmented control; Dark sets data-theme and is saved',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await openSettings(page)
      const auto = group(page, 'Theme').getByRole('radio', { name: 'Auto' })
      await auto.focus()
      await page.keyboard.press('ArrowRight')
      assert.equal(await checked(page, 'Theme'), 'LIGHT')
      assert.equal(await theme(page), 'light')
      await page.keyboard.press('ArrowRight')
      assert.equal(await checked(page, 'Theme'), 'DARK')
      assert.equal(await theme(page), 'dark')
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Dark')
      // Wrapping round from the first option to the last.
      await group(page, 'Week starts on').getByRole('radio', { name: 'Monday' }).focus()
      await page.keyboard.press('ArrowLeft')
      assert.equal(await checked(page, 'Week starts on'), 'SUNDAY')
      await page.waitForFunction(() => window.__quillary.calls('settingsSet').length >= 3)
      assert.deepEqual(await page.evaluate(() => window.__quillary.calls('settingsSet').map(([patch]) => patch)), [
        { theme: 'light' },
        { theme: 'dark' },
        { weekStart: 7 },
      ])
    },
  },
  {
    name: 'Motion Off stops animations at once, survives a reload and is never sent to the backend',
    async run({ open }) {
      const page = await open({ fixture: 'empty', motion: true })
      const reduced = () => page.evaluate(() => document.documentElement.hasAttribute('data-reduced-motion'))
      await openSettings(page)
      assert.equal(await reduced(), false)
      await group(page, 'Motion').getByRole('radio', { name: 'Off' }).click()
      assert.equal(await reduced(), true)
      await page.reload()
      await page.locator('.qy-app').waitFor()
      assert.equal(await reduced(), true)
      await openSettings(page)
      assert.equal(await checked(page, 'Motion'), 'OFF')
      await group(page, 'Motion').getByRole('radio', { name: 'On' }).click()
      assert.equal(await reduced(), false)
      assert.deepEqual(await page.evaluate(() => window.__quillary.calls('settingsSet')), [])
    },
  },
  {
    name: '简体中文 relabels every view at once, even when the address chose English',
    async run({ open }) {
      const page = await open({ fixture: 'demo', lang: 'en' })
      await openSettings(page)
      await group(page, 'Language').getByRole('radio', { name: '简体中文' }).click()
      await settingsPage(page).getByRole('heading', { name: '设置' }).waitFor()
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-Hans')
      assert.equal(await group(page, '语言').getByRole('radio', { name: 'English' }).getAttribute('lang'), 'en')
      assert.equal(await group(page, '语言').getByRole('radio', { name: '简体中文' }).getAttribute('lang'), 'zh-Hans')
      for (const heading of ['外观', 'Agent', '数据', '关于']) await page.getByRole('heading', { name: heading, exact: true }).waitFor()
      // The other views and the shell around them.
      await page.keyboard.press('Escape')
      await page.getByRole('button', { name: '设置' }).waitFor()
      for (const [key, label] of [
        ['Control+Digit2', '近期'],
        ['Control+Digit3', '未排期'],
        ['Control+Digit4', '例行'],
        ['Control+Digit1', '今天'],
      ]) {
        await page.keyboard.press(key)
        await page.locator('.qy-sidebar').getByText(label, { exact: true }).first().waitFor()
      }
      const text = await page.locator('.qy-app').innerText()
      for (const english of ['Settings', 'Upcoming', 'Unscheduled', 'Routines', 'Activity']) {
        assert.ok(!text.includes(english), `"${english}" is still shown`)
      }
      assert.deepEqual(await page.evaluate(() => window.__quillary.calls('settingsSet').map(([p]) => p)), [{ locale: 'zh-Hans' }])
    },
  },
  {
    name: 'with settingsSet failing, Dark goes back to the previous theme with "Couldn’t save setting"',
    async run({ open }) {
      const page = await open({ fixture: 'empty', theme: 'light', allow: [/\[settings\] settingsSet failed/] })
      await openSettings(page)
      await group(page, 'Theme').getByRole('radio', { name: 'Light' }).click()
      await page.waitForFunction(() => window.__quillary.calls('settingsSet').length === 1)
      // The failing call is held while the page is looked at: the theme changes before the answer.
      await page.evaluate(() => {
        window.__quillary.hold('settingsSet')
        window.__quillary.fail('settingsSet', 'db')
      })
      await group(page, 'Theme').getByRole('radio', { name: 'Dark' }).click()
      await page.waitForFunction(() => window.__quillary.pending('settingsSet') === 1)
      assert.equal(await theme(page), 'dark')
      await page.evaluate(() => window.__quillary.release('settingsSet'))
      await toast(page).filter({ hasText: 'Couldn’t save setting' }).waitFor()
      assert.equal(await theme(page), 'light')
      assert.equal(await checked(page, 'Theme'), 'LIGHT')
    },
  },
  {
    name: 'backups: "Backed up" without Reveal in a browser; a failure shows "Couldn’t back up: {message}"',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await openSettings(page)
      await page.getByRole('button', { name: 'Back up' }).click()
      await toast(page).filter({ hasText: 'Backed up' }).waitFor()
      assert.equal(await page.locator('.qy-toast button').count(), 0)
      await page.evaluate(() => window.__quillary.fail('backupNow', 'io'))
      await page.getByRole('button', { name: 'Back up' }).click()
      await toast(page).filter({ hasText: 'Couldn’t back up: simulated failure of backupNow' }).waitFor()
    },
  },
  {
    name: 'Watch again replays the introduction; Escape closes it, writes nothing and gives the focus back',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await openSettings(page)
      const watch = page.getByRole('button', { name: 'Watch again' })
      await watch.click()
      const dialog = page.getByRole('dialog')
      await dialog.waitFor()
      assert.equal(await dialog.getAttribute('data-page'), 'day')
      await page.keyboard.press('Enter')
      assert.equal(await dialog.getAttribute('data-page'), 'add')
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached' })
      await page.waitForFunction(() => document.activeElement?.textContent === 'Watch again')
      // A second replay starts on the first page again.
      await watch.click()
      assert.equal(await page.getByRole('dialog').getAttribute('data-page'), 'day')
      await page.getByRole('button', { name: 'Skip' }).click()
      await page.getByRole('dialog').waitFor({ state: 'detached' })
      assert.deepEqual(await page.evaluate(() => window.__quillary.calls('settingsSet')), [])
    },
  },
  {
    name: 'the About section shows update rows only when updates are configured, support only when it is',
    async run({ open }) {
      const rows = async (page) => page.locator('.qy-setrow__name').allInnerTexts()
      const plain = await open({ fixture: 'empty' })
      await openSettings(plain)
      const about = (await rows(plain)).slice(-2)
      assert.deepEqual(about, ['Tutorial', 'Licenses'])
      assert.equal(await plain.getByRole('switch').count(), 0)
      assert.equal(await plain.getByRole('button', { name: 'Check for updates' }).count(), 0)
      await plain.close()

      const full = await open({ fixture: 'empty', params: { updater: 'current', support: 'on' } })
      await openSettings(full)
      await full.getByText('Quillary 0.5.0').waitFor()
      assert.deepEqual((await rows(full)).slice(-5), ['Quillary 0.5.0', 'Check automatically', 'Tutorial', 'Licenses', 'Support Vorn'])
      const check = full.getByRole('button', { name: 'Check for updates' })
      // The check is held while the row is looked at.
      await full.evaluate(() => window.__quillary.hold('updateCheck'))
      await check.click()
      await full.getByText('Checking…').waitFor()
      assert.equal(await check.isDisabled(), true)
      await full.evaluate(() => window.__quillary.release('updateCheck'))
      await full.getByText('Up to date').waitFor()
      assert.equal(await check.isDisabled(), false)
      const auto = full.getByRole('switch', { name: 'Check automatically' })
      assert.equal(await auto.getAttribute('aria-checked'), 'true')
      await auto.click()
      assert.equal(await auto.getAttribute('aria-checked'), 'false')
      await full.waitForFunction(() => window.__quillary.calls('settingsSet').some(([p]) => p.checkUpdates === false))
    },
  },
  {
    name: 'the Agent rows show the access level and Claude Desktop, refreshed when the connection dialog closes',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await openSettings(page)
      const values = () => page.locator('.qy-setrow__value').allInnerTexts()
      await page.waitForFunction(() => [...document.querySelectorAll('.qy-setrow__value')].every((v) => v.textContent.trim() !== ''))
      assert.deepEqual((await values()).slice(0, 2), ['Read + write', 'Not connected'])
      await page.getByRole('button', { name: 'Connect Agent' }).click()
      const dialog = page.getByRole('dialog', { name: 'Connect an Agent' })
      await dialog.waitFor()
      await dialog.getByRole('radio', { name: 'Read only' }).click()
      await dialog.getByRole('button', { name: 'Add' }).click()
      await dialog.getByText('Connected · restart Claude').waitFor()
      // Nothing is asked while the dialog is open.
      const asked = await page.evaluate(() => window.__quillary.calls('claudeStatus').length)
      await dialog.getByRole('button', { name: 'Done' }).click()
      await dialog.waitFor({ state: 'detached' })
      await page.waitForFunction(() => document.querySelector('.qy-setrow__value')?.textContent === 'Read only')
      assert.deepEqual((await values()).slice(0, 2), ['Read only', 'Connected'])
      assert.equal(await page.evaluate(() => window.__quillary.calls('claudeStatus').length), asked + 1)
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Connect Agent')
    },
  },
  {
    name: 'screenshots of the settings page in light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const theme of ['light', 'dark']) {
        for (const lang of ['en', 'zh-Hans']) {
          const page = await open({ fixture: 'demo', theme, lang, params: { updater: 'current', support: 'on' } })
          await openSettings(page)
          await page.waitForFunction(() => [...document.querySelectorAll('.qy-setrow__value')].slice(0, 2).every((v) => v.textContent.trim() !== ''))
          await shot(page, 'settings', { theme, lang })
          await page.locator('.qy-viewarea').evaluate((el) => el.scrollTo(0, el.scrollHeight))
          await shot(page, 'settings-about', { theme, lang })
          await page.close()
        }
      }
    },
  },
]
