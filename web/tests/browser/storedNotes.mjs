// The notes the in-browser backend keeps in the page's local storage (the stored planner only):
// read, written and waited for by the note tests.
import assert from 'node:assert/strict'
import { slow } from './harness.mjs'

/** The in-browser backend's stored note of `date`, or null. */
export const storedNote = (page, date) =>
  page.evaluate((d) => JSON.parse(localStorage.getItem('quillary:mock:v1') ?? '{}').notes?.[d] ?? null, date)

/** Stores `contentMd` as the note of `date` (rev 1, written by the user) in the backend's data. */
export const putStoredNote = (page, contentMd, date) =>
  page.evaluate(
    ([d, md]) => {
      const state = JSON.parse(localStorage.getItem('quillary:mock:v1'))
      state.notes[d] = { date: d, contentMd: md, rev: 1, updatedAt: `${d} 08:00:00`, updatedBy: 'user' }
      localStorage.setItem('quillary:mock:v1', JSON.stringify(state))
    },
    [date, contentMd],
  )

/** Waits until the stored note of `date` satisfies `check`; answers it. `timeout` is stretched by slow(). */
export async function waitStored(page, date, check, timeout = 10_000) {
  const until = Date.now() + slow(timeout)
  for (;;) {
    const note = await storedNote(page, date)
    if (note && check(note)) return note
    if (Date.now() > until) assert.fail(`the stored note of ${date} never matched; it is ${JSON.stringify(note)}`)
    await page.waitForTimeout(25)
  }
}
