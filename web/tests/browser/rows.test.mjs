// Task rows, the add row and the inline editor, with the real mouse and keyboard.
import assert from 'node:assert/strict'
import { lastApplied, setNow, settled, slow, undoFromActivity } from './harness.mjs'

/** A task row that is not being edited (an editor's fields would match any text typed into them). */
const row = (page, title) => page.locator('.qy-row[data-task-id]:not([data-editing])', { hasText: title })
const addField = (page) => page.getByRole('textbox', { name: 'New task' })
const titleField = (page) => page.getByRole('textbox', { name: 'Task title' })

async function openAddRow(page) {
  await page.locator('[data-row-id="__add__"]').click()
  await addField(page).waitFor()
  return addField(page)
}

/** Clicks the body of a row (its title) and waits for the editor. */
async function openEditor(page, title) {
  await row(page, title).locator('.qy-row__title').click()
  await titleField(page).waitFor()
}

/**
 * Where a list box's active option sits: its text, and its room to the list's visible top and
 * bottom edges (negative when cut off).
 */
const activePlace = (list) =>
  list.evaluate((el) => {
    const option = document.getElementById(el.getAttribute('aria-activedescendant'))
    const box = el.getBoundingClientRect()
    const o = option.getBoundingClientRect()
    const top = box.top + el.clientTop
    return { text: option.textContent, top: o.top - top, bottom: top + el.clientHeight - o.bottom }
  })

const noteField = (page) => page.locator('.qy-editor').getByRole('textbox', { name: 'Note' })

/** Adds each title through the add row, then closes it. */
async function addTasks(page, titles) {
  const field = await openAddRow(page)
  for (const title of titles) {
    await field.fill(title)
    await page.keyboard.press('Enter')
    await row(page, title).waitFor()
  }
  await field.press('Escape')
}

/** The id of the task whose editor is open. */
const editedId = (page) => page.locator('.qy-row[data-editing][data-task-id]').getAttribute('data-task-id')

/** A press on the page outside every row. */
const pressOutside = (page) => page.locator('.qy-page__numeral').click()

/** The titles of the selected rows. */
const selectedTitles = (page) => page.locator('.qy-row[data-selected] .qy-row__title').allInnerTexts()
const isChecked = (page, title) => page.getByRole('checkbox', { name: title, exact: true }).getAttribute('aria-checked')

export const tests = [
  {
    name: 'the add row turns lines into tasks and routines, adds nothing for a blank line and keeps a title that is too long',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const field = await openAddRow(page)

      await field.fill('call mom tomorrow 3pm')
      await page.keyboard.press('Enter')
      await page.locator('.qy-toast', { hasText: 'Added to Tomorrow' }).waitFor()
      assert.equal(await field.inputValue(), '')
      assert.ok(await field.evaluate((el) => el === document.activeElement), 'the row stays open for the next line')

      await field.fill('standup daily')
      await page.keyboard.press('Enter')
      await page.locator('.qy-toast', { hasText: 'Added to Routines' }).waitFor()
      // Today's page loads the new routine's task.
      await page.locator('.qy-row[data-kind="routine"][data-task-id]', { hasText: 'standup' }).waitFor()

      const before = await page.locator('.qy-row[data-task-id]').count()
      await field.fill('   ')
      await page.keyboard.press('Enter')
      const long = 'a'.repeat(600)
      await field.fill(long)
      await page.keyboard.press('Enter')
      await page.getByRole('alert').filter({ hasText: 'Title is too long (500 characters at most)' }).waitFor()
      assert.equal(await field.inputValue(), long)
      assert.equal(await field.getAttribute('aria-invalid'), 'true')
      await settled(page)
      assert.equal(await page.locator('.qy-row[data-task-id]').count(), before)
      assert.equal(await page.locator('.qy-toast', { hasText: 'Title needed' }).count(), 0)
      // A press outside keeps the text too; Escape clears it and closes the row.
      await pressOutside(page)
      assert.equal(await field.inputValue(), long)
      await field.press('Escape')
      await page.locator('[data-row-id="__add__"]:not([data-editing])').waitFor()

      // The task landed on 13 March at 15:00.
      await page.getByRole('button', { name: 'Next day' }).click()
      const called = row(page, 'call mom')
      await called.waitFor()
      assert.equal(await called.locator('.qy-row__time').innerText(), '15:00')
      assert.equal(await page.locator('.qy-page__numeral').innerText(), '13')
    },
  },
  {
    name: 'a press outside the add row adds what is typed and closes it',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      const field = await openAddRow(page)
      await field.fill('water the plants')
      await pressOutside(page)
      await row(page, 'water the plants').waitFor()
      await page.locator('[data-row-id="__add__"]:not([data-editing])').waitFor()
    },
  },
  {
    name: 'editor: Tab to the time field, Enter, 1 7, Enter picks 17:00 and gives the focus back; the press outside saves it',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openEditor(page, 'Write release notes')
      await page.keyboard.press('Tab')
      const time = page.getByRole('button', { name: 'Time' })
      assert.ok(await time.evaluate((el) => el === document.activeElement))
      await page.keyboard.press('Enter')
      const picker = page.getByRole('dialog', { name: 'Time' })
      await picker.waitFor()
      await page.keyboard.press('1')
      await page.keyboard.press('7')
      await page.keyboard.press('Enter')
      await picker.waitFor({ state: 'detached' })
      assert.equal(await time.innerText(), '17:00')
      assert.ok(await time.evaluate((el) => el === document.activeElement), 'the focus is back on the time field')
      assert.equal(await titleField(page).count(), 1, 'the editor is still open')
      await pressOutside(page)
      await titleField(page).waitFor({ state: 'detached' })
      await page.locator('.qy-row[data-task-id]', { hasText: 'Write release notes' }).locator('.qy-row__time', { hasText: '17:00' }).waitFor()
    },
  },
  {
    name: 'editor: Escape discards, a press in a picker neither saves nor closes, and an emptied title keeps the old one',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openEditor(page, 'Pay the electricity bill')
      await titleField(page).fill('Pay the gas bill')
      await page.keyboard.press('Escape')
      await titleField(page).waitFor({ state: 'detached' })
      await row(page, 'Pay the electricity bill').waitFor()
      assert.equal(await row(page, 'Pay the gas bill').count(), 0)

      await openEditor(page, 'Write release notes')
      await titleField(page).fill('Write the release notes')
      await page.getByRole('button', { name: /^Date: / }).click()
      const picker = page.getByRole('dialog', { name: 'Choose a date' })
      await picker.waitFor()
      await picker.locator('.qy-cal__month').click()
      assert.equal(await picker.count(), 1)
      assert.equal(await titleField(page).inputValue(), 'Write the release notes')
      assert.equal(await row(page, 'Write the release notes').count(), 0, 'nothing was saved yet')
      await page.keyboard.press('Escape') // closes the picker only
      await picker.waitFor({ state: 'detached' })
      assert.equal(await titleField(page).count(), 1)

      // Emptied title: the title stays, the note is saved.
      await titleField(page).fill('')
      await page.locator('.qy-editor').getByRole('textbox', { name: 'Note' }).fill('draft first')
      await titleField(page).press('Enter')
      await titleField(page).waitFor({ state: 'detached' })
      await row(page, 'Write release notes').locator('.qy-row__note', { hasText: 'draft first' }).waitFor()
    },
  },
  ...[false, true].map((motion) => ({
    name: `editor${motion ? ' (full motion)' : ''}: the typed title and note stay while an assistant's edit moves the row to Schedule; Enter saves them with the assistant's 17:00`,
    async run({ open }) {
      const page = await open({ fixture: 'empty', motion })
      await addTasks(page, ['Alpha task', 'Beta task'])
      await openEditor(page, 'Beta task')
      const id = await editedId(page)
      await page.keyboard.press('End')
      await page.keyboard.type(' draft')
      await noteField(page).click()
      await page.keyboard.type('typed note')

      // The assistant finishes Alpha, retitles Beta and starts it at 17:00: Beta's row moves from
      // Tasks to Schedule with its editor.
      await page.evaluate(() => window.__quillary.simulateAgent('update'))
      const moved = page.locator('.qy-day__group--schedule .qy-row[data-editing]')
      await moved.waitFor()
      assert.equal(await moved.getAttribute('data-task-id'), id)
      assert.equal(await titleField(page).inputValue(), 'Beta task draft')
      assert.equal(await noteField(page).inputValue(), 'typed note')
      assert.equal(await page.getByRole('button', { name: 'Time' }).innerText(), '17:00', 'the time the user did not touch follows the task')
      assert.ok(await noteField(page).evaluate((el) => el === document.activeElement), 'the focus stays in the note')
      await page.keyboard.type(' and more')
      assert.equal(await noteField(page).inputValue(), 'typed note and more')

      await page.keyboard.press('Enter')
      await titleField(page).waitFor({ state: 'detached' })
      const saved = page.locator('.qy-day__group--schedule .qy-row[data-task-id]', { hasText: 'Beta task draft' })
      await saved.locator('.qy-row__note', { hasText: 'typed note and more' }).waitFor()
      assert.equal(await saved.locator('.qy-row__time').innerText(), '17:00')
      assert.deepEqual(await lastApplied(page), { type: 'task.update', id, patch: { title: 'Beta task draft', note: 'typed note and more' } })
    },
  })),
  {
    name: "editor: a field the user has not changed follows an assistant's change and is not written back; a task deleted elsewhere drops its editor",
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await addTasks(page, ['Gamma task', 'Delta task'])
      await openEditor(page, 'Gamma task')
      const id = await editedId(page)
      await titleField(page).fill('Gamma renamed')
      await page.evaluate((id) => window.__quillary.simulateAgent([{ type: 'task.update', id, patch: { note: 'From the assistant' } }]), id)
      await page.waitForFunction(() => document.querySelector('.qy-editor__note')?.value === 'From the assistant')
      assert.equal(await titleField(page).inputValue(), 'Gamma renamed')
      await titleField(page).press('Enter')
      await titleField(page).waitFor({ state: 'detached' })
      await row(page, 'Gamma renamed').locator('.qy-row__note', { hasText: 'From the assistant' }).waitFor()
      assert.deepEqual(await lastApplied(page), { type: 'task.update', id, patch: { title: 'Gamma renamed' } })

      // Deleted elsewhere while being edited: the editor goes with its row and nothing is saved.
      await openEditor(page, 'Delta task')
      const delta = await editedId(page)
      await titleField(page).fill('Delta typed')
      const applied = await page.evaluate(() => window.__quillary.count('apply'))
      await page.evaluate((id) => window.__quillary.simulateAgent([{ type: 'task.delete', id }]), delta)
      await titleField(page).waitFor({ state: 'detached' })
      await pressOutside(page)
      await settled(page)
      assert.equal(await page.evaluate(() => window.__quillary.count('apply')), applied, 'nothing was written')
      assert.equal(await page.locator('.qy-row[data-task-id]', { hasText: 'Delta' }).count(), 0)
    },
  },
  // The row being edited leaves the page through an assistant's change; the user undoes that
  // change from the activity panel.
  ...[
    { where: 'today’s page', change: 'deletes', ops: (id) => [{ type: 'task.delete', id }], batch: 'Deleted 1 task' },
    {
      where: 'the unscheduled list',
      view: ['Control+3', 'Unscheduled'],
      motion: true,
      change: 'gives a date to',
      ops: (id) => [{ type: 'task.update', id, patch: { scheduledDate: '2025-03-13' } }],
      batch: 'Updated 1 task',
    },
  ].map(({ where, view, motion = false, change, ops, batch }) => ({
    name: `editor on ${where}${motion ? ' (full motion)' : ''}: the assistant ${change} the task being edited; undone, the task comes back closed and Space toggles the selected row`,
    async run({ open }) {
      const page = await open({ fixture: 'empty', motion })
      if (view) {
        await page.keyboard.press(view[0])
        await page.getByRole('article', { name: view[1] }).waitFor()
        // With motion, the day page fades out beside it for a moment.
        await page.waitForFunction(() => document.querySelectorAll('[data-row-id="__add__"]').length === 1)
      }
      await addTasks(page, ['Alpha task', 'Beta task', 'Gamma task'])
      await openEditor(page, 'Beta task')
      const id = await editedId(page)
      await page.keyboard.press('End')
      await page.keyboard.type(' draft')

      await page.evaluate((ops) => window.__quillary.simulateAgent(ops), ops(id))
      const edited = page.locator(`.qy-row[data-task-id="${id}"]`)
      await edited.waitFor({ state: 'detached' })
      // The selection moves to the row below.
      await page.locator('.qy-row[data-selected]', { hasText: 'Gamma task' }).waitFor()
      assert.deepEqual(await selectedTitles(page), ['Gamma task'])

      await undoFromActivity(page, batch)
      await edited.waitFor()
      await settled(page)
      assert.equal(await page.locator('.qy-editor').count(), 0, 'no editor is open')
      assert.equal(await edited.getAttribute('data-editing'), null)
      assert.equal(await edited.locator('.qy-row__title').innerText(), 'Beta task', 'what was typed went with the editor')
      assert.deepEqual(await selectedTitles(page), ['Gamma task'])

      // Space toggles the row that shows as selected, and only that one.
      await page.keyboard.press('Space')
      await page.waitForFunction(() => document.querySelector('[role="checkbox"][aria-label="Gamma task"]')?.getAttribute('aria-checked') === 'true')
      await settled(page)
      assert.equal(await isChecked(page, 'Beta task'), 'false')
      assert.equal(await isChecked(page, 'Alpha task'), 'false')

      // Opened again, the editor starts from the stored task.
      await openEditor(page, 'Beta task')
      assert.equal(await titleField(page).inputValue(), 'Beta task')
      assert.ok(await titleField(page).evaluate((el) => el === document.activeElement), 'the title has the focus')
    },
  })),
  {
    name: 'a 5 px drag on a row does not open the editor; a 3 px wobble does',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      const title = row(page, 'Lunch with Sam').locator('.qy-row__title')
      const box = await title.boundingBox()
      const x = box.x + 20
      const y = box.y + box.height / 2
      await page.mouse.move(x, y)
      await page.mouse.down()
      await page.mouse.move(x + 3, y + 4) // 5 px away
      await page.mouse.up()
      await settled(page)
      assert.equal(await titleField(page).count(), 0)
      await page.mouse.move(x, y)
      await page.mouse.down()
      await page.mouse.move(x + 3, y)
      await page.mouse.up()
      await titleField(page).waitFor()
    },
  },
  {
    name: 'editor: a press on another row saves it, also when the press turns into a drag; a click on a row below opens that row',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      const own = () => page.locator('.qy-day__list--own .qy-row[data-task-id]').allInnerTexts()
      await openEditor(page, 'Write release notes')
      await titleField(page).fill('Write the release notes')
      // Drag the row below it up past it.
      const box = await row(page, '买菜').locator('.qy-row__title').boundingBox()
      const [x, y] = [box.x + 20, box.y + box.height / 2]
      await page.mouse.move(x, y)
      await page.mouse.down()
      for (let i = 1; i <= 8; i++) await page.mouse.move(x, y - 10 * i)
      await page.mouse.up()
      await titleField(page).waitFor({ state: 'detached' })
      await row(page, 'Write the release notes').waitFor()
      await page.waitForFunction(() => document.querySelector('.qy-day__list--own .qy-row[data-task-id]')?.textContent.startsWith('买菜'))
      assert.deepEqual((await own()).slice(0, 2), ['买菜：牛奶、鸡蛋、面包', 'Write the release notes'])

      // A click on the row below an open editor saves the editor, which folds away under the
      // pointer, and opens the row clicked.
      await openEditor(page, '买菜')
      await titleField(page).fill('买菜：牛奶、鸡蛋')
      await row(page, 'Write the release notes').locator('.qy-row__title').click()
      assert.equal(await titleField(page).inputValue(), 'Write the release notes')
      await row(page, '买菜：牛奶、鸡蛋').waitFor()
      assert.equal(await row(page, '面包').count(), 0)
      // The add row below opens the same way.
      await titleField(page).fill('Write the release notes now')
      await page.locator('[data-row-id="__add__"]').click()
      await addField(page).waitFor()
      await row(page, 'Write the release notes now').waitFor()
    },
  },
  {
    name: 'an editor opened on the row at the bottom of the view comes fully into view above the status bar, with and without motion',
    async run({ open }) {
      for (const motion of [false, true]) {
        const page = await open({ fixture: 'demo', motion, height: 600 })
        // A task added now: with motion on, its editor's controls grow in when it opens.
        const field = await openAddRow(page)
        await field.fill('Fresh task')
        await field.press('Enter')
        await row(page, 'Fresh task').waitFor()
        await field.press('Escape')
        await page.locator('[data-row-id="__add__"]:not([data-editing])').waitFor()
        // Scroll the page so that the row's bottom sits just above the status bar.
        await page.evaluate(() => {
          const area = document.querySelector('.qy-viewarea')
          const target = [...document.querySelectorAll('.qy-row[data-task-id]')].find((r) => r.textContent === 'Fresh task')
          area.scrollTop += target.getBoundingClientRect().bottom - area.getBoundingClientRect().bottom + 1
        })
        const box = await row(page, 'Fresh task').locator('.qy-row__title').boundingBox()
        await page.mouse.click(box.x + 10, box.y + box.height / 2)
        await titleField(page).waitFor()
        // Once the editor has grown in, its whole row shows between the view's top and the status bar.
        await page.waitForFunction(
          (motion) => {
            const editing = document.querySelector('.qy-row[data-editing]').getBoundingClientRect()
            const area = document.querySelector('.qy-viewarea').getBoundingClientRect()
            const bar = document.querySelector('.qy-statusbar').getBoundingClientRect()
            const grown = !motion || document.querySelector('.qy-editor__controls').style.filter === 'none'
            return grown && editing.bottom <= bar.top + 0.5 && editing.bottom <= area.bottom + 0.5 && editing.top >= area.top - 0.5
          },
          motion,
        )
        await page.close()
      }
    },
  },
  {
    name: 'the date picker by keys moves the task; Space on its buttons never toggles the task',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openEditor(page, 'Pay the electricity bill')
      await page.getByRole('button', { name: 'Date: Wed, Mar 12' }).click()
      const picker = page.getByRole('dialog', { name: 'Choose a date' })
      await picker.waitFor()
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))
      assert.equal(await focused(), 'Wednesday, March 12, 2025')
      await page.keyboard.press('Tab') // to the previous-month button
      await page.keyboard.press('Tab') // the next-month button
      await page.keyboard.press('Space')
      await picker.locator('.qy-cal__month', { hasText: 'Apr 2025' }).waitFor()
      assert.equal(await page.locator('[data-task-id] [role="checkbox"][aria-label="Pay the electricity bill"]').getAttribute('aria-checked'), 'true')
      await page.keyboard.press('PageUp') // back to March, 12 active
      await picker.locator('.qy-cal__month', { hasText: 'Mar 2025' }).waitFor()
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('ArrowRight')
      assert.equal(await focused(), 'Thursday, March 20, 2025')
      await page.keyboard.press('Enter')
      await page.locator('.qy-toast', { hasText: 'Moved to Thu, Mar 20' }).waitFor()
      await row(page, 'Pay the electricity bill').waitFor({ state: 'detached' })
      await page.getByRole('gridcell', { name: 'Thursday, March 20, 2025' }).click()
      await row(page, 'Pay the electricity bill').waitFor()
    },
  },
  {
    name: 'the running-now dot follows the clock',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      const review = row(page, 'Design review')
      await review.waitFor()
      const dots = page.getByRole('img', { name: 'Now' })
      assert.equal(await dots.count(), 0)
      await setNow(page, '2025-03-12T10:05:00')
      await review.getByRole('img', { name: 'Now' }).waitFor()
      assert.equal(await dots.count(), 1)
      await setNow(page, '2025-03-12T12:45:00')
      await row(page, 'Lunch with Sam').getByRole('img', { name: 'Now' }).waitFor()
      assert.equal(await review.getByRole('img', { name: 'Now' }).count(), 0)
      // Dentist (15:00) is done: it never shows the dot.
      await setNow(page, '2025-03-12T15:10:00')
      await page.waitForFunction(() => !document.querySelector('[role="img"][aria-label="Now"]'))
    },
  },
  {
    name: 'editor: a title over 500 characters stays with its error, the editor stays open, and a shorter one saves',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openEditor(page, 'Write release notes')
      const long = 'b'.repeat(600)
      await titleField(page).fill(long)
      await titleField(page).press('Enter')
      await page.getByRole('alert').filter({ hasText: 'Title is too long (500 characters at most)' }).waitFor()
      await pressOutside(page)
      assert.equal(await titleField(page).inputValue(), long)
      assert.equal(await page.locator('.qy-toast', { hasText: 'Title needed' }).count(), 0)
      await titleField(page).fill('Write short release notes')
      assert.equal(await page.getByRole('alert').count(), 0)
      await titleField(page).press('Enter')
      await row(page, 'Write short release notes').waitFor()
    },
  },
  {
    name: 'editor: blank and too long are decided as the planner decides them (U+0085 is white space, U+FEFF is not)',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      const letters = 'b'.repeat(500)
      const updates = () => page.evaluate(() => window.__quillary.calls('apply').flatMap(([ops]) => ops.filter((op) => op.type === 'task.update')))
      // [task, typed title, the title saved: null for none, "tooLong" when the editor refuses]
      const cases = [
        ['Write release notes', letters + '\uFEFF', 'tooLong'],
        ['Pay the electricity bill', '\u0085' + letters, letters],
        ['Lunch with Sam', '\u0085', null],
      ]
      for (const [task, typed, saved] of cases) {
        await openEditor(page, task)
        const before = (await updates()).length
        await titleField(page).fill(typed)
        await page.locator('.qy-editor').getByRole('textbox', { name: 'Note' }).fill('checked')
        await titleField(page).press('Enter')
        if (saved === 'tooLong') {
          await page.getByRole('alert').filter({ hasText: 'Title is too long (500 characters at most)' }).waitFor()
          assert.equal(await titleField(page).inputValue(), typed, 'the typed text stays')
          assert.equal((await updates()).length, before, 'nothing was sent')
          await titleField(page).press('Escape')
          await titleField(page).waitFor({ state: 'detached' })
          continue
        }
        // The rest of the edit goes through, with the title when there is one.
        await row(page, saved ?? task).locator('.qy-row__note', { hasText: 'checked' }).waitFor()
        const sent = (await updates()).slice(before)
        assert.deepEqual(sent.map((op) => op.patch), [saved === null ? { note: 'checked' } : { title: saved, note: 'checked' }], task)
        assert.equal(await page.locator('.qy-toast', { hasText: 'Title needed' }).count(), 0)
      }
    },
  },
  {
    name: 'a change the planner refuses is put back and explained',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      const box = page.getByRole('checkbox', { name: 'Write release notes' })
      await box.waitFor()
      await page.evaluate(() => window.__quillary.fail('apply', 'db'))
      await box.click()
      await page.locator('.qy-toast', { hasText: 'Couldn’t save' }).waitFor()
      await page.waitForFunction(() => document.querySelector('[role="checkbox"][aria-label="Write release notes"]')?.getAttribute('aria-checked') === 'false')
      await box.click() // the next attempt goes through
      await page.waitForFunction(() => document.querySelector('[role="checkbox"][aria-label="Write release notes"]')?.getAttribute('aria-checked') === 'true')
    },
  },
  {
    name: 'the time picker opens with each column centred on its active time; arrows scroll just enough to keep it 4 px inside',
    async run({ open, shot }) {
      for (const theme of ['light', 'dark']) {
        for (const lang of ['en', 'zh-Hans']) {
          const page = await open({ fixture: 'demo', theme, lang })
          const where = `${theme} ${lang}`
          await row(page, 'Dentist').locator('.qy-row__title').click()
          const field = page.locator('.qy-editor .qy-timefield')
          const picker = page.locator('.qy-timepicker')
          const [starts, ends] = [picker.getByRole('listbox').first(), picker.getByRole('listbox').last()]
          // The task starts at 15:00; give it an end at 16:00 so that both columns have a time.
          await field.click()
          await picker.waitFor()
          await page.keyboard.press('Tab')
          await page.keyboard.press('1')
          await page.keyboard.press('6')
          await page.keyboard.press('Space')
          await page.keyboard.press('Escape')
          await picker.waitFor({ state: 'detached' })
          assert.equal(await field.innerText(), '15:00–16:00', where)

          await field.click()
          await picker.waitFor()
          await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'listbox')
          for (const [list, time] of [
            [starts, '15:00'],
            [ends, '16:00'],
          ]) {
            const at = await activePlace(list)
            assert.equal(at.text, time, where)
            assert.ok(Math.abs(at.top - at.bottom) <= 1, `${where}: ${time} is centred (${at.top} px above it, ${at.bottom} px below)`)
          }
          await shot(page, 'timepicker-open', { theme, lang })

          // Up six times from 15:00 runs past the top: 13:30 stops 4 px below the list's top.
          for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowUp')
          let at = await activePlace(starts)
          assert.equal(at.text, '13:30', where)
          assert.ok(Math.abs(at.top - 4) <= 0.5, `${where}: 13:30 is ${at.top} px below the top`)
          // Down fourteen times runs past the bottom: 17:00 stops 4 px above the list's bottom.
          for (let i = 0; i < 14; i++) await page.keyboard.press('ArrowDown')
          at = await activePlace(starts)
          assert.equal(at.text, '17:00', where)
          assert.ok(Math.abs(at.bottom - 4) <= 0.5, `${where}: 17:00 is ${at.bottom} px above the bottom`)
          assert.equal(await field.innerText(), '15:00–16:00', 'arrows only move the cursor')
          await shot(page, 'timepicker-arrows', { theme, lang })
          await page.close()
        }
      }
    },
  },
  {
    name: 'scrolling the page closes the time picker; scrolling its lists does not',
    async run({ open }) {
      const page = await open({ fixture: 'demo', height: 600 })
      await openEditor(page, 'Lunch with Sam')
      await page.locator('.qy-timefield').click()
      const picker = page.getByRole('dialog', { name: 'Time' })
      await picker.waitFor()
      const list = picker.getByRole('listbox').first()
      const before = await list.evaluate((el) => el.scrollTop)
      await list.hover()
      await page.mouse.wheel(0, 200)
      await page.waitForFunction((top) => document.querySelector('.qy-time__list').scrollTop !== top, before)
      assert.equal(await picker.count(), 1)
      await page.locator('.qy-page__numeral').hover()
      await page.mouse.wheel(0, 300)
      await picker.waitFor({ state: 'detached' })
      assert.equal(await titleField(page).count(), 1, 'the editor stays open')
    },
  },
  {
    name: 'with motion on, a finished task is struck through by drawn lines that then go',
    async run({ open }) {
      const page = await open({ fixture: 'demo', motion: true })
      // The lines live for one short animation, which a busy machine can draw and end between two
      // looks of a locator: they are recorded as they are added.
      await page.evaluate(() => {
        window.__strikes = []
        new MutationObserver((records) => {
          for (const r of records)
            for (const n of r.addedNodes) {
              if (!(n instanceof HTMLElement) || !n.classList.contains('qy-row__strike')) continue
              const row = n.closest('.qy-row')
              window.__strikes.push({ row: row?.querySelector('.qy-row__title')?.textContent, done: row?.hasAttribute('data-done'), width: parseFloat(n.style.width) > 0, animation: getComputedStyle(n).animationName })
            }
        }).observe(document.body, { childList: true, subtree: true })
      })
      await page.getByRole('checkbox', { name: 'Write release notes' }).click()
      await page.waitForFunction(() => window.__strikes.length > 0)
      for (const line of await page.evaluate(() => window.__strikes)) {
        assert.deepEqual(line, { row: 'Write release notes', done: true, width: true, animation: 'qy-strike' })
      }
      const done = page.locator('.qy-row[data-done][data-task-id]', { hasText: 'Write release notes' })
      await done.locator('.qy-row__strike').first().waitFor({ state: 'detached', timeout: slow(2000) })
      assert.equal(await done.locator('.qy-row__title').evaluate((el) => getComputedStyle(el).textDecorationLine), 'line-through')
    },
  },
]
