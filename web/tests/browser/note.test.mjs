// The day's note on the day page: the caret where the click was, saving about 600 ms after typing,
// keeping typed text through a reload and through failing saves, merging an assistant's append,
// paste and link safety, opening links, the first press on a task checkbox and the task items'
// layout. The stored planner (no fixture) is used where a reload must keep what was saved.
import assert from 'node:assert/strict'
import { pageTimer, settled, slow, typeBurst } from './harness.mjs'
import * as stored from './storedNotes.mjs'

const TODAY = '2025-03-12'
const storedNote = (page, date = TODAY) => stored.storedNote(page, date)
const putStoredNote = (page, contentMd, date = TODAY) => stored.putStoredNote(page, contentMd, date)
const waitStored = (page, check, timeout) => stored.waitStored(page, TODAY, check, timeout)
const DRAFT = `quillary:draft:${TODAY}`

const editor = (page) => page.locator('.qy-note-view .ProseMirror')
const noteText = (page) => page.locator('.qy-note-view .qy-note__doc').innerText()

/** Without requestIdleCallback (as in WebKitGTK): the page falls back to a zero-delay timer. */
const NO_IDLE = () => {
  delete window.requestIdleCallback
  delete window.cancelIdleCallback
}

/** Idle callbacks that never come: the note stays static until it is pressed or focused. */
const NEVER_IDLE = () => {
  window.requestIdleCallback = () => 1
  window.cancelIdleCallback = () => {}
}

/** window.open records its target instead of opening anything. */
const RECORD_OPEN = () => {
  window.__opened = []
  window.open = (url) => {
    window.__opened.push(String(url))
    return null
  }
}

async function openNote(open, options = {}) {
  const page = await open({ fixture: null, ...options })
  await page.locator('.qy-note-view').waitFor()
  return page
}

/** Clicks just after the end of the text `word` in the note. */
async function clickAfter(page, word) {
  const box = await page.evaluate((w) => {
    const root = document.querySelector('.qy-note-view .qy-note__doc')
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.textContent.indexOf(w)
      if (at < 0) continue
      n.parentElement.scrollIntoView({ block: 'center' })
      const range = document.createRange()
      range.setStart(n, at + w.length - 1)
      range.setEnd(n, at + w.length)
      const r = range.getBoundingClientRect()
      return { x: r.right - 1, y: r.top + r.height / 2 }
    }
    return null
  }, word)
  assert.ok(box, `the note shows "${word}"`)
  await page.mouse.click(box.x, box.y)
}

function typingSaves(name, init) {
  return {
    name,
    async run({ open, context }) {
      if (init) await context.addInitScript(init)
      const page = await openNote(open)
      const before = await storedNote(page)
      // Without idle callbacks the editor still comes by itself, on a timer.
      if (init) await editor(page).waitFor()
      await clickAfter(page, 'Focus')
      await editor(page).waitFor()
      // Each key as it reaches the page: when, and how many saves were made by then.
      await page.evaluate(() => {
        window.__keys = []
        document.addEventListener(
          'keydown',
          () => window.__keys.push({ at: (window.__lastKey = performance.now()), saves: window.__quillary.count('noteSave') }),
          true,
        )
      })
      const savesBefore = await page.evaluate(() => window.__quillary.count('noteSave'))
      // Three keys in one burst, sent to the browser at once: each reaches the editor while the
      // 600 ms that the key before it started still run, so no save comes between them. (Their
      // times in the page show how busy the machine was; the saves made by then show the burst.)
      await typeBurst(page, 'ed!')
      const keys = await page.evaluate(() => window.__keys)
      assert.ok(
        keys.length === 3 && keys.every((k) => k.saves === savesBefore),
        `the keys reached the page at ${keys.map((k) => `${Math.round(k.at)} ms (${k.saves - savesBefore} saves by then)`)}`,
      )
      const saved = await waitStored(page, (n) => n.rev > before.rev)
      assert.equal(saved.rev, before.rev + 1, 'three keys, one save')
      // Measured in the page: from the last key to the backend's answer.
      const after = await page.evaluate(() => window.__quillary.answeredAt('noteSave') - window.__lastKey)
      assert.ok(after >= 550 && after < slow(1500), `saved ${Math.round(after)} ms after the last key`)
      assert.match(saved.contentMd, /^- Focused!: finish the \*\*release notes\*\*$/m, 'typed where the click put the caret')
      const saves = await page.evaluate(() => window.__quillary.count('noteSave'))
      // Past the 600 ms after which a change is saved, on the page's own clock.
      await pageTimer(page, 800)
      assert.equal(await page.evaluate(() => window.__quillary.count('noteSave')), saves, 'no further save')
      assert.equal((await storedNote(page)).rev, saved.rev)
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT), null, 'no draft once saved')

      await page.reload()
      await page.locator('.qy-note-view', { hasText: 'Focused!: finish the' }).waitFor()
    },
  }
}

export const tests = [
  typingSaves('a click places the caret; typing is saved once, about 600 ms after the last key, and kept through a reload'),
  typingSaves('without requestIdleCallback the editor still comes and saves', NO_IDLE),
  {
    name: 'text typed right before a reload is saved by the next page',
    async run({ open, context }) {
      await context.addInitScript(NO_IDLE)
      const page = await openNote(open)
      const before = await storedNote(page)
      await clickAfter(page, 'budget')
      await editor(page).waitFor()
      await typeBurst(page, ' soon')
      await page.reload()
      const saved = await waitStored(page, (n) => n.rev > before.rev)
      assert.match(saved.contentMd, /Ask Sam about the budget soon$/m)
      await page.locator('.qy-note-view', { hasText: 'budget soon' }).waitFor()
      await page.waitForFunction((k) => localStorage.getItem(k) === null, DRAFT)
    },
  },
  {
    name: 'while saves fail the note says so and retries until a save succeeds',
    async run({ open, shot }) {
      const page = await openNote(open)
      const before = await storedNote(page)
      const saves = () => page.evaluate(() => window.__quillary.count('noteSave'))
      const first = await saves()
      await page.evaluate(() => window.__quillary.fail('noteSave', 'db', 2))
      await clickAfter(page, 'budget')
      await editor(page).waitFor()
      // Each save is held as it goes out; step() lets it go and holds the next.
      const step = () =>
        page.evaluate(() => {
          window.__quillary.release('noteSave')
          window.__quillary.hold('noteSave')
        })
      const out = (calls) =>
        page.waitForFunction((n) => window.__quillary.count('noteSave') === n && window.__quillary.pending('noteSave') === 1, first + calls)
      await page.evaluate(() => window.__quillary.hold('noteSave'))
      // One burst, so that it is one save (a pause in the typing would start a save of its own).
      await typeBurst(page, ' today')
      await out(1)
      await step()
      const status = page.locator('.qy-note-view [role="status"]')
      await status.filter({ hasText: 'Couldn’t save. Retrying…' }).waitFor()
      await shot(page, 'note-failed')
      // The first retry (1 s later) fails too: the message stays and nothing is stored. The
      // second (2 s after that) stays held until the page has been looked at, however slow the
      // machine (a hold set on seeing the first retry could come after the second had saved).
      await out(2)
      await step()
      await out(3)
      assert.equal(await status.innerText(), 'Couldn’t save. Retrying…')
      assert.equal((await storedNote(page)).rev, before.rev)
      assert.equal(await page.evaluate((k) => localStorage.getItem(k) !== null, DRAFT), true, 'the text is kept as a draft meanwhile')
      // The second retry saves; the message goes.
      await page.evaluate(() => window.__quillary.release('noteSave'))
      const saved = await waitStored(page, (n) => n.rev > before.rev, 8000)
      assert.equal(saved.rev, before.rev + 1)
      assert.match(saved.contentMd, /budget today$/m)
      assert.equal(await saves(), first + 3, 'one save and two retries')
      await page.waitForFunction(() => (document.querySelector('.qy-note-view [role="status"]')?.textContent ?? '') === '')
      assert.ok((await noteText(page)).includes('budget today'))
    },
  },
  {
    name: 'an assistant append while the user types is merged into the note',
    async run({ open }) {
      const page = await openNote(open)
      const before = await storedNote(page)
      await clickAfter(page, 'Focus')
      await editor(page).waitFor()
      await page.keyboard.type(' now')
      await page.evaluate(() => window.__quillary.simulateAgent('note'))
      const saved = await waitStored(page, (n) => n.rev >= before.rev + 2 && n.contentMd.includes('Focus now'))
      assert.match(saved.contentMd, /^- Focus now: finish the/m, 'the typed text is kept')
      assert.match(saved.contentMd, /- Note from Claude at \d\d:\d\d$/, 'the appended line is kept at the end')
      assert.doesNotMatch(saved.contentMd, /\n---\n/, 'an append is merged, not set beside')
      await page.locator('.qy-note-view', { hasText: 'Note from Claude at' }).waitFor()
      assert.equal(await noteText(page).then((t) => t.includes('Focus now')), true)
    },
  },
  {
    name: 'pasted markup and unsafe links never run, load or become links',
    context: { permissions: ['clipboard-read', 'clipboard-write'] },
    async run({ open }) {
      const page = await openNote(open)
      const dialogs = []
      page.on('dialog', (d) => {
        dialogs.push(d.message())
        void d.dismiss()
      })
      await clickAfter(page, 'budget')
      await editor(page).waitFor()
      const shows = (t) => page.waitForFunction((t) => document.querySelector('.qy-note-view .ProseMirror')?.textContent?.includes(t), t)
      /** Plain text through the real clipboard and Ctrl+V. */
      const pasteText = async (text) => {
        await page.evaluate((t) => navigator.clipboard.writeText(t), text)
        await page.keyboard.press('Control+V')
        await shows(text)
      }
      /**
       * HTML as another program leaves it on the clipboard, unsanitized, in a paste event on the
       * editor. (The page's own clipboard writer cannot carry it: Chromium strips, and reports,
       * the handler while writing.)
       */
      const pasteHtml = async (html, plain, expect) => {
        await page.locator('.qy-note-view .ProseMirror').evaluate((el, [html, plain]) => {
          const data = new DataTransfer()
          data.setData('text/html', html)
          data.setData('text/plain', plain)
          el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }))
        }, [html, plain])
        await shows(expect)
      }
      await page.keyboard.press('Enter')
      await pasteText('<img src=x onerror=alert(1)>')
      await page.keyboard.press('Enter')
      await pasteHtml('<p>pic <img src=x onerror="alert(2)"> end</p>', 'pic end', 'end')
      await page.keyboard.press('Enter')
      await pasteHtml('<p><a href="javascript:alert(3)">bad link</a> and <a href=" JaVaScRiPt:alert(4)">another</a></p>', 'bad link and another', 'another')
      await page.keyboard.press('Enter')
      await pasteText('[x](javascript:alert(5)) and <script>alert(6)</script>')
      await page.keyboard.press('Enter')
      await page.keyboard.type('javascript:alert(7) and data:text/html,hi ')

      const note = page.locator('.qy-note-view')
      const unsafe = async () => {
        assert.equal(await note.locator('img, script, iframe, object, embed').count(), 0, 'no element that loads or runs anything')
        const hrefs = await note.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href')))
        assert.deepEqual(hrefs.filter((h) => !/^(https?|mailto):/i.test(h ?? '')), [], 'only http, https and mailto links')
      }
      await unsafe()
      const text = await noteText(page)
      assert.ok(text.includes('<img src=x onerror=alert(1)>'), 'pasted markup stays text')
      assert.ok(text.includes('pic') && text.includes('bad link and another'))
      assert.ok(text.includes('[x](javascript:alert(5)) and <script>alert(6)</script>'))
      // Saved, then shown again statically by a fresh page: still text.
      const saved = await waitStored(page, (n) => n.contentMd.includes('data:text/html,hi'))
      // Escaped brackets ("\[x\](…)") are text; only an unescaped "](" would make a link.
      assert.doesNotMatch(saved.contentMd, /(?<!\\)\]\((?:javascript|data):/i)
      assert.ok(saved.contentMd.includes('\\[x\\](javascript:alert(5))'), 'the pasted Markdown link is kept as escaped text')
      await page.reload()
      await page.locator('.qy-note-view', { hasText: 'data:text/html,hi' }).waitFor()
      await unsafe()
      assert.deepEqual(dialogs, [])
    },
  },
  {
    name: 'Ctrl-click opens an https link; a plain click only places the caret',
    async run({ open, context }) {
      await context.addInitScript(RECORD_OPEN)
      const page = await openNote(open)
      await clickAfter(page, 'slides.')
      await editor(page).waitFor()
      await page.keyboard.type(' See https://example.com/review and ')
      const link = page.locator('.qy-note-view a[href="https://example.com/review"]')
      await link.waitFor()
      const box = await link.boundingBox()
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
      await page.keyboard.type('X')
      await page.waitForFunction(() => document.querySelector('.qy-note-view a')?.textContent?.includes('X'))
      assert.deepEqual(await page.evaluate(() => window.__opened), [])
      await page.keyboard.press('Backspace')
      await page.keyboard.down('Control')
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
      await page.keyboard.up('Control')
      await page.waitForFunction(() => window.__opened.length > 0)
      assert.deepEqual(await page.evaluate(() => window.__opened), ['https://example.com/review'])

      // The static note of a fresh page: Ctrl-click opens the link and keeps the static view; a
      // plain click brings the editor with the caret and opens nothing.
      await waitStored(page, (n) => n.contentMd.includes('https://example.com/review'))
      await context.addInitScript(NEVER_IDLE)
      await page.reload()
      const again = page.locator('.qy-note-view .qy-note__doc--static a[href="https://example.com/review"]')
      await again.waitFor()
      await again.click({ modifiers: ['Control'] })
      await page.waitForFunction(() => window.__opened.length > 0)
      assert.deepEqual(await page.evaluate(() => window.__opened), ['https://example.com/review'])
      assert.equal(await editor(page).count(), 0, 'Ctrl-click keeps the static note')
      await again.click()
      await editor(page).waitFor()
      await page.waitForFunction(() => document.activeElement?.closest('.qy-note-view .ProseMirror'))
      assert.deepEqual(await page.evaluate(() => window.__opened), ['https://example.com/review'])
      assert.equal(page.url().includes('example.com'), false, 'the page never navigates')
    },
  },
  {
    name: 'a press deep in a long note puts the caret there at once, the page staying where it was',
    async run({ open, context }) {
      await context.addInitScript(NEVER_IDLE)
      const page = await openNote(open)
      const items = Array.from({ length: 400 }, (_, i) => `- [ ] follow up on point t${i}x with the team`).join('\n')
      await putStoredNote(page, `# Long\n\n${items}\n`)
      await page.reload()
      await page.locator('.qy-note__doc--static li').nth(399).waitFor({ state: 'attached' })
      /** The viewport top of the item that holds `t250x`, in whichever form the note is. */
      const itemTop = () =>
        page.evaluate(() => {
          const walker = document.createTreeWalker(document.querySelector('.qy-note-view .qy-note__doc'), NodeFilter.SHOW_TEXT)
          for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.includes('t250x')) return n.parentElement.closest('li').getBoundingClientRect().top
          return null
        })
      await clickAfter(page, 't250x')
      // No wait for the editor: keys typed right after the press must land where it was.
      await page.keyboard.type('Z')
      await editor(page).waitFor()
      const saved = await waitStored(page, (n) => n.rev > 1)
      assert.match(saved.contentMd, /^- \[ \] follow up on point t250xZ with the team$/m)
      assert.equal((saved.contentMd.match(/Z/g) ?? []).length, 1)
      // The item sits where it was pressed (clickAfter put it in the middle of the window).
      const top = await itemTop()
      const middle = await page.evaluate(() => window.innerHeight / 2)
      assert.ok(top !== null && Math.abs(top - middle) < 40, `the pressed item is at ${top}, pressed near ${middle}`)
    },
  },
  {
    name: 'the first press on a task checkbox of the static note toggles it',
    async run({ open, context }) {
      await context.addInitScript(NEVER_IDLE)
      const page = await open({ fixture: null })
      await page.getByRole('gridcell', { name: 'Saturday, March 8, 2025' }).click()
      const box = page.locator('.qy-note-view .qy-note__doc--static input[type="checkbox"]')
      await box.waitFor()
      assert.equal(await box.isChecked(), false)
      await box.click()
      const item = page.locator('.qy-note-view .ProseMirror li[data-checked="true"]', { hasText: '跟进客户反馈' })
      await item.waitFor()
      await settled(page)
      assert.equal(await item.count(), 1, 'the press that mounted the editor toggled the box once')
      const saved = await stored.waitStored(page, '2025-03-08', (n) => n.contentMd.includes('- [x] 跟进客户反馈'))
      assert.ok(saved)
      // In the editor, a real click on the box (it stands in the editable item itself) toggles it
      // back, and only that item (once the click that may follow the first press is no longer
      // held back).
      await page.waitForTimeout(1100)
      const before = await page.evaluate(() => document.querySelectorAll('.qy-note-view .ProseMirror li[data-checked="true"]').length)
      await item.locator('input[type="checkbox"]').first().click()
      await page.locator('.qy-note-view .ProseMirror li[data-checked="false"]', { hasText: '跟进客户反馈' }).waitFor()
      assert.equal(await page.evaluate(() => document.querySelectorAll('.qy-note-view .ProseMirror li[data-checked="true"]').length), before - 1)
      assert.ok(await stored.waitStored(page, '2025-03-08', (n) => n.contentMd.includes('- [ ] 跟进客户反馈')))
    },
  },
  {
    name: 'task items in the editor: the box before the text on its first line, an empty item one line tall, a long one wrapping under its text',
    async run({ open, context }) {
      await context.addInitScript(NEVER_IDLE)
      const page = await openNote(open)
      const long = 'a long item that wraps around because it holds many words, '.repeat(4)
      await putStoredNote(page, `- [ ] first\n- [x] done\n- [ ] \n- [ ] parent\n  - [ ] child\n- [ ] ${long}\n\nafter`)
      await page.reload()
      await page.locator('.qy-note-view .qy-note__doc--static').focus()
      await editor(page).locator('li').first().waitFor()
      // Per item: its box, its lines of text (its own paragraph) and its height, relative to the note.
      const items = await page.evaluate(() => {
        const root = document.querySelector('.qy-note-view .ProseMirror')
        const base = root.getBoundingClientRect()
        const at = (r) => ({ left: r.left - base.left, top: r.top - base.top, right: r.right - base.left, bottom: r.bottom - base.top })
        return [...root.querySelectorAll('li')].map((li) => {
          const range = document.createRange()
          range.selectNodeContents(li.querySelector(':scope > div > p'))
          const lines = [...range.getClientRects()].map(at)
          return { box: at(li.querySelector(':scope > input').getBoundingClientRect()), lines, item: at(li.getBoundingClientRect()) }
        })
      })
      assert.equal(items.length, 6)
      const lineHeight = items[0].item.bottom - items[0].item.top
      assert.ok(lineHeight >= 16, `an item is a line tall (${lineHeight}px)`)
      for (const [i, { box, lines, item }] of items.entries()) {
        assert.ok(box.top >= item.top - 0.5 && box.bottom <= item.bottom + 0.5, `item ${i}: the box lies inside its item`)
        const first = lines[0]
        if (first && first.right > first.left) {
          assert.ok(box.right < first.left, `item ${i}: the box stands before the text`)
          const middle = (box.top + box.bottom) / 2
          assert.ok(middle > first.top && middle < first.bottom, `item ${i}: the box sits on the first line`)
        }
        if (i > 0) assert.ok(box.top >= items[i - 1].box.bottom, `item ${i}: the box is below the one before`)
      }
      assert.ok(items[2].item.bottom - items[2].item.top >= lineHeight - 0.5, 'the empty item keeps one line')
      assert.ok(items[4].box.left > items[3].box.left, 'the nested item is indented')
      assert.ok(items[3].item.bottom >= items[4].item.bottom, 'the parent holds its nested item')
      const wrapped = items[5].lines.filter((l) => l.right > l.left)
      assert.ok(new Set(wrapped.map((l) => Math.round(l.top))).size >= 2, 'the long item wraps')
      assert.ok(Math.min(...wrapped.map((l) => l.left)) > items[5].box.right, 'its next lines stay under its text, not under the box')
    },
  },
]
