// The first view and the note's module: the module's file is preloaded beside the entry, and a day
// page shows its header alone until both the day and the module are there; then its groups and
// note come in one go, and the note takes what an input method composes. The module's file is held
// back by the test until it lets it go.
import assert from 'node:assert/strict'
import { afterPaint } from './harness.mjs'
import * as stored from './storedNotes.mjs'

const TODAY = '2025-03-12'
const NOTE_CHUNK = /\/assets\/note-[^/]*\.js$/

/** Holds back the note module's file until `release()`; `requested` settles once it is asked for. */
async function holdNoteModule(context) {
  let release
  const gate = new Promise((resolve) => (release = resolve))
  let asked
  const requested = new Promise((resolve) => (asked = resolve))
  await context.route(NOTE_CHUNK, async (route) => {
    asked()
    await gate
    await route.continue()
  })
  return { release: () => release(), requested }
}

export const tests = [
  {
    name: 'until the note’s module is there the day page shows its header alone; then rows and note come together and the note takes an input method’s text',
    async run({ open, context }) {
      const first = await open({ fixture: null })
      await first.locator('.qy-note-view').waitFor()
      await stored.putStoredNote(first, '- [ ] Call the bank', TODAY)
      await first.close()
      const held = await holdNoteModule(context)
      const page = await open({ fixture: null })
      // Asked for with the page: the entry document preloads it.
      await held.requested
      assert.equal(await page.locator('link[rel="modulepreload"][href*="/assets/note-"]').count(), 1, 'the note module is preloaded')
      // The day's record is in; a couple of frames later there is still nothing but the header.
      await page.waitForFunction(() => window.__quillary.answeredAt('dayGet') !== null)
      await afterPaint(page)
      const day = page.locator(`article.qy-day[data-date="${TODAY}"]`)
      assert.equal(await day.locator('.qy-page__numeral').innerText(), '12')
      assert.equal(await day.locator('.qy-day__groups').count(), 0, 'no groups before the note module')
      assert.equal(await page.getByRole('textbox', { name: 'Note' }).count(), 0, 'nothing stands in for the note')
      // From here on, no state of the page shows rows without the note.
      await page.evaluate(() => {
        window.__rowsWithoutNote = 0
        new MutationObserver(() => {
          if (document.querySelector('[data-task-id]') && !document.querySelector('.qy-note-view')) window.__rowsWithoutNote++
        }).observe(document.body, { childList: true, subtree: true })
      })
      held.release()
      await day.locator('.qy-note-view .qy-note__doc').waitFor()
      assert.ok((await day.locator('[data-task-id]').count()) > 0, 'the rows are drawn')
      assert.equal(await page.evaluate(() => window.__rowsWithoutNote), 0, 'rows never showed without the note')

      // Chinese through an input method, into the note as it first shows.
      await day.locator('.qy-note__doc').click()
      await day.locator('.qy-note-view .ProseMirror:focus').waitFor()
      await page.keyboard.press('End')
      const cdp = await context.newCDPSession(page)
      await cdp.send('Input.imeSetComposition', { text: ' kai', selectionStart: 4, selectionEnd: 4 })
      await cdp.send('Input.imeSetComposition', { text: ' kaihui', selectionStart: 7, selectionEnd: 7 })
      await cdp.send('Input.insertText', { text: ' 开会' })
      const saved = await stored.waitStored(page, TODAY, (n) => n.contentMd.includes('开会'))
      assert.equal(saved.contentMd, '- [ ] Call the bank 开会')
    },
  },
]
