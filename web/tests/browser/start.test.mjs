// The first view before the note's module is there: the day's rows are drawn without it, and what
// the user does to the note meanwhile (a press or Tab into it, keys typed) reaches the note whole,
// in order, and is saved. The module's file is held back by the test until it lets it go.
import assert from 'node:assert/strict'
import { slow } from './harness.mjs'
import * as stored from './storedNotes.mjs'

const TODAY = '2025-03-12'
const storedNote = (page, date = TODAY) => stored.storedNote(page, date)
const putStoredNote = (page, contentMd, date = TODAY) => stored.putStoredNote(page, contentMd, date)
const waitStored = (page, check, timeout) => stored.waitStored(page, TODAY, check, timeout)
const NOTE_CHUNK = /\/assets\/note-[^/]*\.js$/

/** Holds back the note module's file until `release()`; every later request passes at once. */
async function holdNoteModule(context) {
  let release
  const gate = new Promise((resolve) => (release = resolve))
  let requested = false
  await context.route(NOTE_CHUNK, async (route) => {
    requested = true
    await gate
    await route.continue()
  })
  return { release: () => release(), requested: () => requested }
}

/** Reaches the note's stand-in as the user would: a click on it, or Tab until it has the focus. */
const REACH = {
  press: (page) => page.locator('.qy-note__doc--waiting').click(),
  tab: async (page) => {
    const inNote = () => page.evaluate(() => !!document.activeElement?.closest('.qy-note-slot'))
    for (let i = 0; i < 80 && !(await inNote()); i++) await page.keyboard.press('Tab')
    assert.ok(await inNote(), 'Tab reaches the note')
  },
}

export const tests = [
  {
    name: 'the day’s rows are drawn while the note’s module is still on its way',
    async run({ open, context }) {
      const held = await holdNoteModule(context)
      const page = await open({ fixture: 'demo' })
      await page.locator('.qy-day__group--tasks [data-task-id]').first().waitFor()
      await page.locator('.qy-note__doc--waiting').waitFor()
      // Asked for once the rows are drawn, with nothing pressed.
      for (const until = Date.now() + slow(2000); !held.requested() && Date.now() < until; ) await page.waitForTimeout(20)
      assert.ok(held.requested(), 'the module is asked for once the rows are drawn, unasked by the user')
      assert.equal(await page.locator('.qy-note-view').count(), 0, 'no note view yet')
      held.release()
      await page.locator('.qy-note-view .qy-note__doc').waitFor()
      assert.equal(await page.locator('.qy-note__doc--waiting').count(), 0, 'the stand-in is gone')
    },
  },
  ...Object.keys(REACH).map((how) => ({
    name: `keys typed into the note before its module is there arrive whole, in order, and are saved (${how})`,
    async run({ open, context }) {
      const first = await open({ fixture: null })
      await first.locator('.qy-note-view').waitFor()
      await putStoredNote(first, '- [ ] Call the bank')
      const held = await holdNoteModule(context)
      const page = await open({ fixture: null })
      await page.locator('.qy-note__doc--waiting').waitFor()
      await REACH[how](page)
      // A word, a new item, a typo taken back, all before the editor exists.
      await page.keyboard.type(' today', { delay: 15 })
      await page.keyboard.press('Enter')
      await page.keyboard.type('Pay rentt', { delay: 15 })
      await page.keyboard.press('Backspace')
      held.release()
      // Keys typed on while the note view comes and its editor takes the focus (a steady run that
      // spans the module's arrival).
      await page.keyboard.type(' now and then', { delay: 30 })
      await page.locator('.qy-note-view .ProseMirror').waitFor()
      await page.keyboard.type('!', { delay: 5 })
      const saved = await waitStored(page, (n) => n.contentMd.includes('!'))
      assert.equal(saved.contentMd, '- [ ] Call the bank today\n- [ ] Pay rent now and then!')
      assert.ok(await page.evaluate(() => !!document.activeElement?.closest('.qy-note-view .ProseMirror')), 'the editor has the focus')
    },
  })),
]
