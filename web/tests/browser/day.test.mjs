// The day page with the keyboard and the mouse: groups, selection, toggling, reordering, date
// moves, editing across dates, holding the arrow key, and the way into and out of the note.
import assert from 'node:assert/strict'

/** A task row that is not being edited. */
const row = (page, title) => page.locator('.qy-row[data-task-id]:not([data-editing])', { hasText: title })
const selectedTitle = (page) => page.locator('.qy-row[data-selected] .qy-row__title').innerText()
const numeral = (page) => page.locator('.qy-page__numeral')

/** The page's groups, as their headings read, top to bottom. */
const groupHeadings = (page) => page.locator('.qy-day__group:not([aria-hidden]) > .qy-day__heading').allInnerTexts()

/** Titles of the rows of one group, top to bottom. */
const groupTitles = (page, name) => page.locator(`.qy-day__group--${name} .qy-row[data-task-id] .qy-row__title`).allInnerTexts()

/** Waits for the demo day's rows and the note. */
async function openDemo(open, options = {}) {
  const page = await open({ fixture: 'demo', ...options })
  await page.locator('.qy-day__group--note .qy-note-view').waitFor()
  await row(page, 'Write release notes').waitFor()
  return page
}

export const tests = [
  {
    name: 'screenshots of the demo day, light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const lang of ['en', 'zh-Hans']) {
        for (const theme of ['light', 'dark']) {
          const page = await open({ fixture: 'demo', lang, theme, height: 1400 })
          await page.locator('.qy-day__group--note .qy-note-view').waitFor()
          await page.locator('.qy-row[data-task-id]').first().waitFor()
          await page.evaluate(() => document.fonts.ready)
          await page.waitForTimeout(300)
          await shot(page, 'daypage', { theme, lang: lang === 'en' ? 'en' : 'zh' })
          await page.close()
        }
      }
    },
  },
]
