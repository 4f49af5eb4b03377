// Upcoming and Unscheduled: overdue ages, the fourteen-day range, day headings, the add rows and
// their dates, moving tasks with the keyboard; screenshots of both views.
import assert from 'node:assert/strict'
import { settled } from './harness.mjs'

const group = (page, name) => page.getByRole('region', { name, exact: true })
const row = (page, title) => page.locator('.qy-row[data-task-id]:not([data-editing])', { hasText: title })
const addField = (page) => page.getByRole('textbox', { name: 'New task' })
const titlesIn = (locator) => locator.locator('.qy-row[data-task-id] .qy-row__title').allInnerTexts()

async function addLine(page, text) {
  const field = addField(page)
  if ((await field.count()) === 0) await page.locator('[data-row-id="__add__"]').click()
  await field.fill(text)
  await page.keyboard.press('Enter')
}

export const tests = [
  {
    name: 'Upcoming: overdue rows with their ages, days from tomorrow to fourteen days ahead, a day heading opens its day',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.keyboard.press('Control+2')
      const overdue = group(page, 'Overdue')
      await overdue.waitFor()
      await row(page, 'Renew passport').getByRole('img', { name: '2 days overdue' }).waitFor()
      await row(page, 'Call the bank').getByRole('img', { name: '1 day overdue' }).waitFor()
      assert.equal(await overdue.getByRole('img', { name: '7 days overdue' }).count(), 1)

      // Two dated lines typed into the add row: day 14 is shown, day 15 is not.
      await addLine(page, 'edge of the range 3/26')
      await addLine(page, 'beyond the range 3/27')
      await page.locator('.qy-toast', { hasText: 'Added to Thu, Mar 27' }).waitFor()
      const last = group(page, 'Wed Mar 26')
      await last.waitFor()
      assert.deepEqual(await titlesIn(last), ['edge of the range'])
      assert.equal(await row(page, 'beyond the range').count(), 0)
      // Days without tasks have no group; the days stand in order.
      const headings = await page.locator('.qy-dayheading').allInnerTexts()
      assert.deepEqual(
        headings.map((h) => h.toLowerCase()),
        ['tomorrow · thu mar 13', 'sat mar 15', 'tue mar 18', 'wed mar 26'],
      )

      // A task finished today that was due yesterday stays under Overdue, struck through, with its age.
      await page.getByRole('checkbox', { name: 'Call the bank 给银行打电话' }).click()
      const called = overdue.locator('.qy-row[data-done]', { hasText: 'Call the bank' })
      await called.waitFor()
      assert.equal(await called.getByRole('img', { name: '1 day overdue' }).count(), 1)
      assert.equal(await called.locator('.qy-row__title').evaluate((el) => getComputedStyle(el).textDecorationLine), 'line-through')

      await page.getByRole('button', { name: 'Tomorrow · Thu Mar 13' }).click()
      await page.locator('.qy-page__numeral', { hasText: '13' }).waitFor()
    },
  },
  {
    name: 'Upcoming: the add row appears once both lists have loaded and adds to tomorrow',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.locator('.qy-nav__count').first().waitFor()
      // The lists are held until the view has been looked at while they load.
      await page.evaluate(() => window.__quillary.hold('tasksList'))
      await page.keyboard.press('Control+2')
      await page.getByRole('article', { name: 'Upcoming' }).waitFor()
      await page.waitForFunction(() => window.__quillary.pending('tasksList') > 0)
      assert.equal(await page.locator('[data-row-id="__add__"]').count(), 0, 'no add row while the range is loading')
      await page.evaluate(() => window.__quillary.release('tasksList'))
      await page.locator('[data-row-id="__add__"]').waitFor()

      await addLine(page, 'buy stamps')
      const tomorrow = group(page, 'Tomorrow · Thu Mar 13')
      await tomorrow.locator('.qy-row', { hasText: 'buy stamps' }).waitFor()
      // Untimed tasks of a day follow its timed ones.
      assert.deepEqual(await titlesIn(tomorrow), ['Quarterly planning', 'Gym with Alex', 'Team dinner 团队聚餐', 'Haircut', 'buy stamps'])
    },
  },
  {
    name: 'Unscheduled: an undated line stays; a dated one leaves with a Go toast that opens its day',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.keyboard.press('Control+3')
      await row(page, 'Plan the garden').waitFor()
      await addLine(page, 'fix the bike')
      await row(page, 'fix the bike').waitFor()
      assert.deepEqual((await page.locator('.qy-row[data-task-id] .qy-row__title').allInnerTexts()).at(-1), 'fix the bike')

      await addLine(page, 'call the plumber tomorrow')
      const toast = page.locator('.qy-toast', { hasText: 'Added to Tomorrow' })
      await toast.waitFor()
      assert.equal(await row(page, 'call the plumber').count(), 0)
      await toast.getByRole('button', { name: 'Go' }).click()
      await page.locator('.qy-page__numeral', { hasText: '13' }).waitFor()
      await row(page, 'call the plumber').waitFor()

      await page.keyboard.press('Control+3')
      // A click on a row below an open editor saves that editor and opens the row clicked.
      await row(page, 'Read “The Pragmatic Programmer”').locator('.qy-row__title').click()
      await page.getByRole('textbox', { name: 'Task title' }).fill('Read “The Pragmatic Programmer” again')
      await row(page, 'Plan the garden').locator('.qy-row__title').click()
      assert.equal(await page.getByRole('textbox', { name: 'Task title' }).inputValue(), 'Plan the garden')
      await row(page, 'Programmer” again').waitFor()
      await page.keyboard.press('Escape')

      // Finished tasks stand apart under Done.
      await page.getByRole('checkbox', { name: 'Plan the garden' }).click()
      await group(page, 'Done').locator('.qy-row', { hasText: 'Plan the garden' }).waitFor()
    },
  },
  {
    name: 'Alt+Up and Alt+Down move a task among the open ones in Unscheduled and do nothing in Upcoming',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.keyboard.press('Control+3')
      const openList = page.locator('.qy-unscheduled .qy-day__list--own')
      await row(page, 'Plan the garden').waitFor()
      const selected = () => page.locator('.qy-row[data-selected] .qy-row__title').innerText()
      for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowDown')
      assert.equal(await selected(), 'Plan the garden')
      await page.keyboard.press('Alt+ArrowUp')
      await page.keyboard.press('Alt+ArrowUp')
      const moved = ['Read “The Pragmatic Programmer”', 'Plan the garden', '学习 TypeScript 泛型', 'Sort out old photos']
      await page.waitForFunction((want) => [...document.querySelectorAll('.qy-unscheduled .qy-day__list--own .qy-row__title')].map((e) => e.textContent).join('|') === want, moved.join('|'))
      assert.equal(await selected(), 'Plan the garden', 'the moved task stays selected')
      // At the top, and for a finished task, nothing moves.
      await page.keyboard.press('ArrowUp')
      await page.keyboard.press('Alt+ArrowUp')
      await page.keyboard.press('Space') // finishes the first task
      await group(page, 'Done').locator('.qy-row', { hasText: 'Pragmatic' }).waitFor()
      await page.keyboard.press('Alt+ArrowUp')
      await settled(page)
      assert.deepEqual(await titlesIn(openList), moved.slice(1))
      // The order is the planner's: it comes back after the list reloads.
      await page.keyboard.press('Control+2')
      await page.keyboard.press('Control+3')
      await row(page, 'Plan the garden').waitFor()
      assert.deepEqual(await titlesIn(openList), moved.slice(1))

      // Upcoming: a day's tasks keep their order.
      await page.keyboard.press('Control+2')
      const tomorrow = group(page, 'Tomorrow · Thu Mar 13')
      await tomorrow.waitFor()
      const before = await titlesIn(tomorrow)
      await row(page, 'Haircut').locator('.qy-row__title').click()
      await page.keyboard.press('Escape') // closes the editor, keeps the selection
      await page.keyboard.press('Alt+ArrowUp')
      await page.keyboard.press('Alt+ArrowDown')
      await settled(page)
      assert.deepEqual(await titlesIn(tomorrow), before)
      assert.equal(await page.locator('.qy-toast').count(), 0)
    },
  },
  {
    name: 'Unscheduled: dragging an open task puts it where it is dropped, and the planner keeps that order',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.keyboard.press('Control+3')
      const openList = page.locator('.qy-unscheduled .qy-day__list--own')
      await row(page, 'Plan the garden').waitFor()
      const from = await row(page, 'Plan the garden').locator('.qy-row__title').boundingBox()
      const to = await row(page, 'Read “The Pragmatic Programmer”').locator('.qy-row__title').boundingBox()
      await page.mouse.move(from.x + 10, from.y + from.height / 2)
      await page.mouse.down()
      for (let y = from.y + from.height / 2; y >= to.y; y -= 6) await page.mouse.move(from.x + 10, y)
      await page.mouse.move(from.x + 10, to.y - 4)
      await page.mouse.up()
      const dropped = ['Plan the garden', 'Read “The Pragmatic Programmer”', '学习 TypeScript 泛型', 'Sort out old photos']
      await page.waitForFunction(
        (want) => [...document.querySelectorAll('.qy-unscheduled .qy-day__list--own .qy-row__title')].map((e) => e.textContent).join('|') === want,
        dropped.join('|'),
      )
      assert.equal(await page.getByRole('textbox', { name: 'Task title' }).count(), 0, 'a drag does not open the editor')
      await page.keyboard.press('Control+2')
      await page.keyboard.press('Control+3')
      await row(page, 'Plan the garden').waitFor()
      assert.deepEqual(await titlesIn(openList), dropped)
    },
  },
  {
    name: 'screenshots: Upcoming and Unscheduled, light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const [theme, lang] of [
        ['light', 'en'],
        ['dark', 'en'],
        ['light', 'zh-Hans'],
        ['dark', 'zh-Hans'],
      ]) {
        const page = await open({ fixture: 'demo', theme, lang })
        await page.keyboard.press('Control+2')
        await page.locator('.qy-upcoming [data-row-id="__add__"]').waitFor()
        await shot(page, 'upcoming', { theme, lang })
        await page.keyboard.press('Control+3')
        await page.locator('.qy-unscheduled [data-row-id="__add__"]').waitFor()
        await page.locator('.qy-unscheduled .qy-row__body').nth(2).click() // an editor open on an undated task
        await page.locator('.qy-unscheduled .qy-editor').waitFor()
        await shot(page, 'unscheduled', { theme, lang })
        await page.close()
      }
    },
  },
]
