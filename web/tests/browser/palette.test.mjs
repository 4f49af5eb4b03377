// The command palette by keys: opening and closing with the focus returned, arrows, Enter, search
// with late answers, input-method composition, and where chosen hits lead.
import assert from 'node:assert/strict'
import { shot } from './harness.mjs'

const input = (page) => page.locator('.qy-pal__input')
const options = (page) => page.locator('#qy-pal-list [role="option"]')
const activeId = (page) => input(page).getAttribute('aria-activedescendant')
const searches = (page) => page.evaluate(() => window.__quillary.count('search'))
const optionTexts = (page) => options(page).allInnerTexts()

async function openPalette(page) {
  await page.keyboard.press('Control+k')
  await input(page).waitFor()
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox')
}

/** Records, on every change of the palette, what the input holds and what the list shows. */
const WATCH = () => {
  window.__palLog = []
  const note = () => {
    const field = document.querySelector('.qy-pal__input')
    if (!field) return
    window.__palLog.push({
      value: field.value,
      noMatches: !!document.querySelector('.qy-pal__empty'),
      tasks: [...document.querySelectorAll('.qy-pal__entry[data-kind="task"]')].map((e) => e.textContent),
    })
  }
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
}

/**
 * Types `text` into the palette's input from inside the page, one character every `gap` ms (the
 * test's own round trips would space the keys unevenly on a busy machine); `replace` starts from
 * an empty field.
 */
const typeInPage = (page, text, { gap = 20, replace = false } = {}) =>
  page.evaluate(
    async ([text, gap, replace]) => {
      const field = document.querySelector('.qy-pal__input')
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set
      let value = replace ? '' : field.value
      for (const ch of text) {
        value += ch
        set.call(field, value)
        field.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }))
        await new Promise((r) => setTimeout(r, gap))
      }
    },
    [text, gap, replace],
  )

export const tests = [
  {
    name: 'Ctrl+K opens on the fourteen commands; arrows wrap; typing narrows and resets the active entry; Ctrl+K closes and the focus returns',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      const toggle = page.getByRole('button', { name: 'Activity' })
      await toggle.focus()
      await openPalette(page)
      assert.equal(await page.locator('.qy-app').getAttribute('inert'), '', 'the page is inert under the palette')
      assert.equal(await options(page).count(), 14)
      assert.equal(await input(page).getAttribute('aria-expanded'), 'true')
      assert.equal(await activeId(page), 'qy-pal-cmd-today')
      assert.deepEqual(await page.locator('.qy-pal__heading').allInnerTexts(), ['COMMANDS'])
      assert.equal(await page.locator('#qy-pal-cmd-today kbd').innerText(), 'Ctrl+T')

      await page.keyboard.press('ArrowUp')
      assert.equal(await activeId(page), 'qy-pal-cmd-export-json', 'Up on the first entry goes to the last')
      await page.keyboard.press('ArrowDown')
      assert.equal(await activeId(page), 'qy-pal-cmd-today', 'Down on the last entry goes to the first')
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('ArrowDown')
      assert.equal(await page.locator('#qy-pal-cmd-new').getAttribute('aria-selected'), 'true')

      await page.keyboard.type('theme')
      assert.deepEqual(await optionTexts(page), ['Theme: Auto\nCURRENT', 'Theme: Light', 'Theme: Dark'])
      assert.equal(await activeId(page), 'qy-pal-cmd-theme-system', 'a new query starts at the first entry')
      // Tab keeps the focus in the input; page shortcuts do not run.
      await page.keyboard.press('Tab')
      await page.keyboard.press('Control+2')
      assert.equal(await page.locator('.qy-viewarea').getAttribute('data-view'), 'day')
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'combobox')

      await page.keyboard.press('Control+k')
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Activity')
      assert.equal(await page.locator('.qy-app').getAttribute('inert'), null)

      // Each opening starts afresh; Enter runs the active entry and closes.
      await openPalette(page)
      assert.equal(await input(page).inputValue(), '')
      await page.keyboard.type('upcom')
      await page.keyboard.press('Enter')
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
      assert.equal(await page.locator('.qy-viewarea').getAttribute('data-view'), 'upcoming')

      // Escape closes; a press on the scrim closes too.
      await openPalette(page)
      await page.keyboard.press('Escape')
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
      await openPalette(page)
      await page.mouse.click(20, 700)
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
    },
  },
  {
    name: 'every way of closing gives the focus back to where it was: Escape, Ctrl+K and a press on the scrim',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      const toggle = page.getByRole('button', { name: 'Activity' })
      const ways = {
        Escape: () => page.keyboard.press('Escape'),
        'Ctrl+K': () => page.keyboard.press('Control+k'),
        scrim: () => page.mouse.click(20, 700),
      }
      for (const [way, close] of Object.entries(ways)) {
        await toggle.focus()
        await openPalette(page)
        await close()
        await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Activity', way)
      }
    },
  },
  {
    name: 'a typed date comes first and opens its day; a click on an entry runs it and a press inside keeps the focus in the input',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openPalette(page)
      await page.keyboard.type('tomorrow')
      const first = options(page).first()
      assert.equal(await first.innerText(), 'Go to Thu, Mar 13')
      assert.equal(await options(page).nth(1).innerText(), 'Go to tomorrow')
      // A press on the list (not on an entry) leaves the focus in the input.
      await page.locator('.qy-pal__foot').click()
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'combobox')
      await first.click()
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
      await page.locator('.qy-page__numeral', { hasText: '13' }).waitFor()
      await page.close()

      const zh = await open({ fixture: 'demo', lang: 'zh-Hans' })
      await openPalette(zh)
      await zh.keyboard.type('明天')
      assert.equal(await options(zh).first().innerText(), '前往 3月13日 周四')
    },
  },
  {
    name: 'with slow answers: one search per pause, never an older answer over a newer one, and "No matches" only for the current query',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.evaluate(WATCH)
      await page.evaluate(() => window.__quillary.delay('search', 300))
      await openPalette(page)
      await typeInPage(page, 'haircut')
      await page.locator('.qy-pal__entry[data-kind="task"]', { hasText: 'Haircut' }).waitFor()
      assert.equal(await searches(page), 1, 'keystrokes under 120 ms apart start one search')

      // The answer for "gym" is slow, the one for "car" quick: "gym" arrives last and is dropped.
      await page.evaluate(() => window.__quillary.delay('search', 700))
      await typeInPage(page, 'gym', { replace: true })
      await page.waitForTimeout(250)
      await page.evaluate(() => window.__quillary.delay('search', 50))
      await typeInPage(page, 'car', { replace: true })
      await page.locator('.qy-pal__entry[data-kind="task"]', { hasText: 'Car service' }).waitFor()
      await page.waitForTimeout(900)
      assert.equal(await searches(page), 3)
      const log = await page.evaluate(() => window.__palLog)
      const carShown = log.findIndex((s) => s.tasks.some((t) => t.includes('Car service')))
      assert.ok(carShown >= 0)
      assert.ok(!log.slice(carShown).some((s) => s.tasks.some((t) => t.includes('Gym'))), 'the late answer for "gym" never showed over "car"')
      assert.ok(
        log.some((s) => s.value === 'car' && s.tasks.some((t) => t.includes('Haircut'))),
        'the earlier result stays on screen until the current answer arrives',
      )
      assert.ok(!log.some((s) => s.noMatches), 'no "No matches" while an answer is pending')

      // "No matches" belongs to the answer for "zzz"; one more letter hides it until its own answer.
      await page.evaluate(() => window.__quillary.delay('search', 300))
      await typeInPage(page, 'zzz', { replace: true })
      await page.getByText('No matches').waitFor()
      const shownAfterKey = await page.evaluate(async () => {
        const field = document.querySelector('.qy-pal__input')
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'zzzq')
        field.dispatchEvent(new InputEvent('input', { bubbles: true, data: 'q', inputType: 'insertText' }))
        await new Promise((r) => setTimeout(r, 0))
        return !!document.querySelector('.qy-pal__empty')
      })
      assert.equal(shownAfterKey, false, 'no "No matches" for "zzzq" before its answer')
      await page.getByText('No matches').waitFor()
      assert.equal(await options(page).count(), 0)
      assert.equal(await input(page).getAttribute('aria-expanded'), 'false')
      assert.equal(await searches(page), 5)
    },
  },
  {
    name: 'an input-method composition starts no search, and Escape during it keeps the palette',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openPalette(page)
      const cdp = await page.context().newCDPSession(page)
      await cdp.send('Input.imeSetComposition', { text: 'mai', selectionStart: 3, selectionEnd: 3 })
      await page.waitForTimeout(300)
      assert.equal(await input(page).inputValue(), 'mai')
      assert.equal(await searches(page), 0, 'nothing is searched while composing')
      assert.equal(await options(page).count(), 14, 'the query stays empty during the composition')
      await page.keyboard.press('Escape')
      await page.waitForTimeout(100)
      assert.equal(await page.locator('.qy-pal-layer').count(), 1, 'Escape during the composition keeps the palette')
      await cdp.send('Input.insertText', { text: '买菜' })
      await page.locator('.qy-pal__entry[data-kind="task"]', { hasText: '买菜' }).waitFor()
      assert.equal(await input(page).inputValue(), '买菜')
      assert.equal(await searches(page), 1)
      await page.keyboard.press('Escape')
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
    },
  },
  {
    name: 'hits: query terms highlighted as text, note snippets without Markdown, a title that looks like markup stays text',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openPalette(page)
      await page.keyboard.type('release')
      const note = page.locator('.qy-pal__entry[data-kind="note"]')
      await note.waitFor()
      assert.equal(await page.locator('#qy-pal-list .qy-pal__heading').allInnerTexts().then((h) => h.join(',')), 'TASKS,NOTES')
      assert.equal(await note.locator('.qy-pal__date').innerText(), 'Wed, Mar 12')
      const snippet = await note.locator('.qy-pal__snippet').innerText()
      assert.ok(!/[*#[\]]/.test(snippet), `the snippet loses its Markdown marks: ${snippet}`)
      assert.deepEqual(await note.locator('mark').allInnerTexts(), Array(await note.locator('mark').count()).fill('release'))
      const task = page.locator('.qy-pal__entry[data-kind="task"]', { hasText: 'Write release notes' })
      assert.equal(await task.locator('mark').innerText(), 'release')
      assert.equal(await task.locator('.qy-pal__date').innerText(), 'Wed, Mar 12')

      // A title that looks like markup stays text.
      await page.keyboard.press('Escape')
      await page.locator('[data-row-id="__add__"]').click()
      await page.getByRole('textbox', { name: 'New task' }).fill('<b>bold</b> <img src=x> release')
      await page.keyboard.press('Enter')
      await page.keyboard.press('Escape')
      await openPalette(page)
      await page.keyboard.type('bold')
      const markup = page.locator('.qy-pal__entry[data-kind="task"]', { hasText: '<b>bold</b>' })
      await markup.waitFor()
      assert.equal(await markup.locator('b, img').count(), 0)
      assert.equal(await markup.locator('.qy-pal__title').innerText(), '<b>bold</b> <img src=x> release')
    },
  },
  {
    name: 'an unscheduled hit opens Unscheduled with its row selected once it shows',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.evaluate(() => window.__quillary.delay('tasksList', 400))
      await openPalette(page)
      await page.keyboard.type('garden')
      const hit = page.locator('.qy-pal__entry[data-kind="task"]', { hasText: 'Plan the garden' })
      await hit.waitFor()
      assert.equal(await hit.locator('.qy-pal__date').innerText(), 'No date')
      await page.keyboard.press('Enter')
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
      assert.equal(await page.locator('.qy-viewarea').getAttribute('data-view'), 'unscheduled')
      await page.locator('.qy-row[data-selected]', { hasText: 'Plan the garden' }).waitFor()
    },
  },
  {
    name: 'a note hit opens its day and scrolls to the note, even when the day arrives only after the navigation',
    async run({ open }) {
      const page = await open({ fixture: 'busy', height: 480 })
      await page.evaluate(() => window.__quillary.delay('dayGet', 400))
      await openPalette(page)
      await page.keyboard.type('笔记')
      const note = page.locator('.qy-pal__entry[data-kind="note"]').first()
      await note.waitFor()
      const id = (await note.getAttribute('id')).replace('qy-pal-note-', '')
      await note.click()
      await page.locator('.qy-pal-layer').waitFor({ state: 'detached' })
      await page.locator(`#qy-note-${id}`).waitFor()
      await page.waitForFunction((date) => {
        const heading = document.getElementById(`qy-note-${date}`)
        const area = document.querySelector('.qy-viewarea')
        const atTop = Math.abs(heading.getBoundingClientRect().top - area.getBoundingClientRect().top) < 2
        const atEnd = area.scrollTop + area.clientHeight >= area.scrollHeight - 1
        return area.scrollTop > 0 && (atTop || atEnd)
      }, id)
    },
  },
  {
    name: 'screenshots of the palette with commands and hits, light and dark, English and Chinese',
    async run({ open }) {
      for (const lang of ['en', 'zh-Hans']) {
        for (const theme of ['light', 'dark']) {
          const page = await open({ fixture: 'demo', lang, theme })
          await openPalette(page)
          await page.keyboard.type(lang === 'en' ? 'the' : '的')
          await page.locator('.qy-pal__entry[data-kind="note"], .qy-pal__entry[data-kind="task"]').first().waitFor()
          await page.keyboard.press('ArrowDown')
          await shot(page, 'palette', { theme, lang })
          await page.close()
        }
      }
    },
  },
]
