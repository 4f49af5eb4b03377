// The connection dialog: access level, Claude Desktop's add and remove with their failures, the
// copy buttons with and without the clipboard interface, keyboard rules, and the screenshots.
import assert from 'node:assert/strict'
import { slow } from './harness.mjs'

const COMMAND = `claude mcp add --scope user quillary -- '/opt/quillary/quillary-mcp'`
const CLIPBOARD = { permissions: ['clipboard-read', 'clipboard-write'] }

/** Before the page's scripts: pages whose address asks for it have no clipboard interface (as in WebKitGTK). */
const DROP_CLIPBOARD = () => {
  if (new URLSearchParams(location.search).get('noclipboard') === '1') {
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true })
  }
}

async function openDialog(page) {
  await page.keyboard.press('Control+Comma')
  await page.getByRole('button', { name: /^(Connect Agent|连接 Agent)$/ }).click()
  const dialog = page.getByRole('dialog', { name: /^(Connect an Agent|连接 Agent)$/ })
  await dialog.waitFor()
  // Both answers in: the status row and the code box.
  await dialog.locator('.qy-connect__code').first().filter({ hasText: 'claude' }).waitFor()
  await dialog.locator('[role="radio"][aria-checked="true"]').waitFor()
  return dialog
}

export const tests = [
  {
    name: 'Add connects Claude Desktop ("Connected · restart Claude"), Remove disconnects it',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const dialog = await openDialog(page)
      assert.equal(await dialog.locator('.qy-connect__status').innerText(), 'Not connected')
      await dialog.getByRole('button', { name: 'Add' }).click()
      await dialog.getByText('Connected · restart Claude').waitFor()
      await dialog.getByRole('button', { name: 'Remove' }).click()
      await dialog.getByText('Not connected · restart Claude').waitFor()
      assert.equal(await dialog.getByRole('button', { name: 'Add' }).count(), 1)
    },
  },
  {
    name: 'failures show their text by code and leave the status as it was',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const dialog = await openDialog(page)
      for (const [code, text] of [
        ['invalid_config', 'Config isn’t valid JSON, left unchanged'],
        ['claude_not_installed', 'Claude Desktop not found'],
        ['io', 'Couldn’t update config: simulated failure of claudeInstallDesktop'],
      ]) {
        await page.evaluate((c) => window.__quillary.fail('claudeInstallDesktop', c), code)
        await dialog.getByRole('button', { name: 'Add' }).click()
        await dialog.getByRole('alert').filter({ hasText: text }).waitFor()
        assert.equal(await dialog.locator('.qy-connect__status').innerText(), 'Not connected')
      }
      // The next try clears the message.
      await dialog.getByRole('button', { name: 'Add' }).click()
      await dialog.getByText('Connected · restart Claude').waitFor()
      assert.equal(await dialog.getByRole('alert').count(), 0)
    },
  },
  {
    name: 'choosing an access level saves it; a failed save silently puts the old one back',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const dialog = await openDialog(page)
      const level = () => dialog.locator('[role="radio"][aria-checked="true"]').innerText()
      assert.equal(await level(), 'READ + WRITE')
      await dialog.getByRole('radio', { name: 'Off' }).click()
      await page.waitForFunction(() => window.__quillary.calls('settingsSet').length === 1)
      assert.equal(await level(), 'OFF')
      // The failing call is held while the dialog is looked at: the level changes before the answer.
      await page.evaluate(() => {
        window.__quillary.hold('settingsSet')
        window.__quillary.fail('settingsSet', 'db')
      })
      await dialog.getByRole('radio', { name: 'Read only' }).click()
      await page.waitForFunction(() => window.__quillary.pending('settingsSet') === 1)
      assert.equal(await level(), 'READ ONLY')
      await page.evaluate(() => window.__quillary.release('settingsSet'))
      await page.waitForFunction(() => document.querySelector('[role="dialog"] [aria-checked="true"]')?.textContent === 'Off')
      assert.equal(await dialog.getByRole('alert').count(), 0)
      assert.equal(await page.locator('.qy-toast').count(), 0)
    },
  },
  {
    name: 'Copy puts the single-quoted command on the clipboard and says "Copied" for 1.5 s',
    context: CLIPBOARD,
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const dialog = await openDialog(page)
      const copy = dialog.locator('[data-box="code"] button')
      // Timed in the page: when the button was pressed, when the label said "Copied" and when it
      // went back. Its 1.5 s start once the clipboard has the text, after the press and before the
      // label is drawn (a busy machine can draw it late): at least 1.5 s from the press to the
      // label going back; at most 1.5 s and a limit for the drawing from "Copied" to "Copy".
      await page.evaluate(() => {
        const button = document.querySelector('[data-box="code"] button')
        const seen = (window.__copied = {})
        button.addEventListener('click', () => (seen.pressed ??= performance.now()), { capture: true })
        new MutationObserver(() => {
          if (button.textContent === 'Copied') seen.from ??= performance.now()
          else if (seen.from !== undefined) seen.to ??= performance.now()
        }).observe(button, { subtree: true, childList: true, characterData: true })
      })
      await copy.click()
      // The label changes once the clipboard has taken the text (an asynchronous write).
      await page.waitForFunction(() => document.querySelector('[data-box="code"] button')?.textContent !== 'Copy', null, { timeout: slow(1000) })
      assert.equal(await copy.innerText(), 'Copied')
      assert.equal(await dialog.locator('[data-box="json"] button').innerText(), 'Copy')
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), COMMAND)
      await page.waitForFunction(() => window.__copied.to !== undefined)
      const { pressed, from, to } = await page.evaluate(() => window.__copied)
      const shown = Math.round(to - from)
      assert.ok(to - pressed >= 1500, `"Copied" went ${Math.round(to - pressed)} ms after the press`)
      assert.ok(shown < 1500 + slow(1000), `"Copied" showed for ${shown} ms`)
      // The snippet for other clients is the JSON configuration.
      await dialog.locator('[data-box="json"] button').click()
      assert.deepEqual(JSON.parse(await page.evaluate(() => navigator.clipboard.readText())), {
        mcpServers: { quillary: { command: '/opt/quillary/quillary-mcp', args: [] } },
      })
    },
  },
  {
    name: 'without the clipboard interface, Copy still copies through the text-area fallback',
    context: CLIPBOARD,
    async run({ open, context }) {
      await context.addInitScript(DROP_CLIPBOARD)
      const page = await open({ fixture: 'empty', params: { noclipboard: 1 } })
      assert.equal(await page.evaluate(() => navigator.clipboard), undefined)
      const dialog = await openDialog(page)
      await dialog.locator('[data-box="code"] button').click()
      assert.equal(await dialog.locator('[data-box="code"] button').innerText(), 'Copied')
      assert.equal(await page.locator('textarea').count(), 0, 'the helper text area is gone again')
      const reader = await open({ fixture: 'empty' })
      assert.equal(await reader.evaluate(() => navigator.clipboard.readText()), COMMAND)
    },
  },
  {
    name: 'the first control takes the focus, Tab stays inside, Enter is Done and the focus goes back',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const dialog = await openDialog(page)
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'radio')
      const seen = new Set()
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab')
        const inside = await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))
        assert.ok(inside, 'Tab left the dialog')
        seen.add(await page.evaluate(() => document.activeElement?.textContent))
      }
      assert.ok(seen.has('Done') && seen.has('Add') && seen.has('Copy'), [...seen].join(', '))
      // Enter on an access option is Done too; the level stays as it was.
      await dialog.locator('[role="radio"][aria-checked="true"]').focus()
      await page.keyboard.press('Enter')
      await dialog.waitFor({ state: 'detached' })
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Connect Agent')
      assert.deepEqual(await page.evaluate(() => window.__quillary.calls('settingsSet')), [])
      // Escape and a press on the scrim close it as well.
      await page.getByRole('button', { name: 'Connect Agent' }).click()
      await page.getByRole('dialog').waitFor()
      await page.keyboard.press('Escape')
      await page.getByRole('dialog').waitFor({ state: 'detached' })
      await page.getByRole('button', { name: 'Connect Agent' }).click()
      await page.getByRole('dialog').waitFor()
      await page.mouse.click(5, 5)
      await page.getByRole('dialog').waitFor({ state: 'detached' })
    },
  },
  {
    name: 'Escape and a press on the scrim both give the focus back to where it was',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await page.keyboard.press('Control+Comma')
      const opener = page.getByRole('button', { name: 'Connect Agent' })
      for (const [way, close] of [
        ['Escape', () => page.keyboard.press('Escape')],
        ['scrim', () => page.mouse.click(5, 5)],
      ]) {
        await opener.click()
        await page.getByRole('dialog').waitFor()
        await close()
        await page.getByRole('dialog').waitFor({ state: 'detached' })
        assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Connect Agent', way)
      }
    },
  },
  {
    name: 'screenshots of the dialog in light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const theme of ['light', 'dark']) {
        for (const lang of ['en', 'zh-Hans']) {
          const page = await open({ fixture: 'demo', theme, lang })
          const dialog = await openDialog(page)
          await dialog.locator('.qy-connect__row .vn-btn').click()
          await dialog.locator('.qy-connect__status').filter({ hasText: /restart Claude|请重启 Claude/ }).waitFor()
          await shot(page, 'connect', { theme, lang })
          await page.close()
        }
      }
    },
  },
]
