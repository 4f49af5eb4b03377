// The routines view by keys: the add row, the editor's cadence and days, the delete confirmation,
// and the title limit; screenshots with an editor open.
import assert from 'node:assert/strict'
import { lastApplied, settled, undoFromActivity } from './harness.mjs'

const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent)
const titleField = (page) => page.getByRole('textbox', { name: 'Routine title' })
const routineRow = (page, title) => page.locator('.qy-routine:not([data-editing])', { hasText: title })
const day = (page, name) => page.getByRole('group', { name: 'Days of the week' }).getByRole('button', { name, exact: true })

async function openRoutines(page) {
  await page.keyboard.press('Control+4')
  await page.getByRole('article', { name: 'Routines' }).waitFor()
}

/** Opens a routine's editor from its row by keys (focus its body, Enter). */
async function openEditor(page, title) {
  await routineRow(page, title).locator('.qy-routine__open').focus()
  await page.keyboard.press('Enter')
  await titleField(page).waitFor()
}

export const tests = [
  {
    name: 'a typed weekly line adds the routine and opens its editor; unpressing its last day does nothing',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openRoutines(page)
      await page.keyboard.press('Control+n')
      const field = page.getByRole('textbox', { name: 'New routine' })
      await field.waitFor()
      assert.equal(await focused(page), 'New routine')
      await page.keyboard.type('gym every monday and thursday 7am')
      await page.keyboard.press('Enter')

      // The new routine's editor, focused on its title, with Monday and Thursday pressed.
      await titleField(page).waitFor()
      assert.equal(await titleField(page).inputValue(), 'gym')
      assert.equal(await focused(page), 'Routine title')
      assert.equal(await page.getByRole('radio', { name: 'Weekly' }).getAttribute('aria-checked'), 'true')
      const pressed = await page
        .getByRole('group', { name: 'Days of the week' })
        .getByRole('button')
        .evaluateAll((buttons) => buttons.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.getAttribute('aria-label')))
      assert.deepEqual(pressed, ['Monday', 'Thursday'])
      assert.equal(await page.getByRole('button', { name: 'Time' }).innerText(), '07:00')
      await page.keyboard.press('Escape')
      await titleField(page).waitFor({ state: 'detached' })
      assert.equal(await routineRow(page, 'gym').locator('.qy-routine__summary').textContent(), 'Weekly · Mon Thu · 07:00')

      // Thursday off, then Monday (the last day) off: ignored. Enter on a day toggles it and never saves.
      await openEditor(page, 'gym')
      await day(page, 'Thursday').focus()
      await page.keyboard.press('Enter')
      assert.equal(await day(page, 'Thursday').getAttribute('aria-pressed'), 'false')
      await day(page, 'Monday').focus()
      await page.keyboard.press('Enter')
      await page.keyboard.press('Space')
      assert.equal(await day(page, 'Monday').getAttribute('aria-pressed'), 'true')
      assert.equal(await titleField(page).count(), 1, 'Enter on a day button does not close the editor')
      await titleField(page).press('Enter')
      await titleField(page).waitFor({ state: 'detached' })
      await routineRow(page, 'gym').locator('.qy-routine__summary', { hasText: /^Weekly · Mon · 07:00$/ }).waitFor()

      // Enter on an empty add row closes it; a line without a repeat phrase adds a daily routine.
      await page.keyboard.press('Control+n')
      await field.waitFor()
      await page.keyboard.press('Enter')
      await field.waitFor({ state: 'detached' })
      await page.keyboard.press('Control+n')
      await page.keyboard.type('stretch tomorrow')
      await page.keyboard.press('Enter')
      await titleField(page).waitFor()
      assert.equal(await titleField(page).inputValue(), 'stretch tomorrow', 'a date phrase stays in a routine title')
      assert.equal(await page.getByRole('radio', { name: 'Daily' }).getAttribute('aria-checked'), 'true')
    },
  },
  {
    name: 'switching a daily routine to weekly proposes today (Wednesday) and saves the cadence with that day',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openRoutines(page)
      await openEditor(page, 'Standup')
      await page.getByRole('radio', { name: 'Daily' }).focus()
      await page.keyboard.press('ArrowRight')
      await page.keyboard.press('ArrowRight')
      assert.equal(await page.getByRole('radio', { name: 'Weekly' }).getAttribute('aria-checked'), 'true')
      assert.equal(await day(page, 'Wednesday').getAttribute('aria-pressed'), 'true')
      assert.equal(await page.getByRole('group', { name: 'Days of the week' }).locator('[aria-pressed="true"]').count(), 1)
      // A press outside the row saves.
      await page.getByRole('heading', { name: 'Routines' }).click()
      await titleField(page).waitFor({ state: 'detached' })
      await routineRow(page, 'Standup').locator('.qy-routine__summary', { hasText: /^Weekly · Wed · 09:30–09:45$/ }).waitFor()
      // It survives a reload of the list (the planner holds the new cadence and mask).
      await page.keyboard.press('Control+1')
      await openRoutines(page)
      await routineRow(page, 'Standup').locator('.qy-routine__summary', { hasText: /^Weekly · Wed · 09:30–09:45$/ }).waitFor()
    },
  },
  {
    name: "an assistant's change to the routine being edited: the typed title and note stay, the untouched time and cadence follow, and Enter saves only what was typed",
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openRoutines(page)
      await openEditor(page, 'Standup')
      const id = await page.locator('.qy-routine[data-editing]').getAttribute('data-routine-id')
      await page.keyboard.press('End')
      await page.keyboard.type(' sync')
      const note = page.locator('.qy-reditor').getByRole('textbox', { name: 'Note' })
      await note.click()
      await page.keyboard.type('typed note')

      await page.evaluate(
        (id) => window.__quillary.simulateAgent([{ type: 'routine.update', id, patch: { title: 'Standup (moved)', cadence: 'weekday', startTime: '10:00', endTime: '10:15' } }]),
        id,
      )
      const time = page.getByRole('button', { name: 'Time' })
      await page.waitForFunction(() => document.querySelector('.qy-reditor [aria-label="Time"]')?.textContent === '10:00–10:15')
      assert.equal(await page.getByRole('radio', { name: 'Weekdays' }).getAttribute('aria-checked'), 'true')
      assert.equal(await titleField(page).inputValue(), 'Standup sync')
      assert.equal(await note.inputValue(), 'typed note')
      assert.equal(await focused(page), 'Note')
      assert.equal(await time.count(), 1)

      await page.keyboard.press('Enter')
      await titleField(page).waitFor({ state: 'detached' })
      const saved = routineRow(page, 'Standup sync')
      await saved.locator('.qy-routine__summary', { hasText: /^Weekdays · 10:00–10:15$/ }).waitFor()
      assert.equal(await saved.locator('.qy-row__note').textContent(), 'typed note')
      assert.deepEqual(await lastApplied(page), { type: 'routine.update', id, patch: { title: 'Standup sync', note: 'typed note' } })
    },
  },
  ...[false, true].map((motion) => ({
    name: `the routine being edited, deleted by the assistant${motion ? ' (full motion)' : ''}: its editor goes with it, and undone it comes back closed`,
    async run({ open }) {
      const page = await open({ fixture: 'demo', motion })
      await openRoutines(page)
      await openEditor(page, 'Weekly review')
      const id = await page.locator('.qy-routine[data-editing]').getAttribute('data-routine-id')
      await page.keyboard.press('End')
      await page.keyboard.type(' typed')

      await page.evaluate((id) => window.__quillary.simulateAgent([{ type: 'routine.delete', id }]), id)
      const edited = page.locator(`.qy-routine[data-routine-id="${id}"]`)
      await edited.waitFor({ state: 'detached' })
      await undoFromActivity(page, 'Deleted 1 routine')
      await edited.waitFor()
      await settled(page)
      assert.equal(await page.locator('.qy-reditor').count(), 0, 'no editor is open')
      assert.equal(await edited.getAttribute('data-editing'), null)
      assert.equal(await edited.locator('.qy-row__title').innerText(), 'Weekly review', 'what was typed went with the editor')

      // Opened again, the editor starts from the stored routine with the focus in its title.
      await openEditor(page, 'Weekly review')
      assert.equal(await titleField(page).inputValue(), 'Weekly review')
      assert.equal(await focused(page), 'Routine title')
    },
  })),
  {
    name: 'a routine deleted elsewhere while its editor is open leaves inert: no editor shows while its row collapses',
    async run({ open }) {
      const page = await open({ fixture: 'demo', motion: true })
      await openRoutines(page)
      await openEditor(page, 'Weekly review')
      const id = await page.locator('.qy-routine[data-editing]').getAttribute('data-routine-id')
      // Every state of the row's list item from the deletion until it is gone: whether the editor
      // is still in it, and the height the exit animation has given it.
      const states = await page.evaluate(
        (id) =>
          new Promise((resolve) => {
            const item = document.querySelector(`.qy-routine[data-routine-id="${id}"]`).closest('li')
            const states = []
            const observer = new MutationObserver(() => {
              if (!item.isConnected) {
                observer.disconnect()
                resolve(states)
                return
              }
              states.push({ height: item.style.height, editor: !!item.querySelector('.qy-reditor, [data-editing]') })
            })
            observer.observe(document.body, { subtree: true, childList: true, attributes: true })
            void window.__quillary.simulateAgent([{ type: 'routine.delete', id }])
          }),
        id,
      )
      const collapsing = states.filter((s) => /px$/.test(s.height))
      assert.ok(collapsing.length > 0, `the row collapsed before it went (${JSON.stringify(states)})`)
      assert.deepEqual(collapsing.filter((s) => s.editor), [], 'no editor in the leaving row')
      assert.equal(await page.locator('.qy-reditor').count(), 0)
    },
  },
  {
    name: 'delete by keys: the trash moves the focus to Cancel, Escape leaves only the confirmation, a second Escape closes unsaved; Delete offers Undo',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openRoutines(page)
      await openEditor(page, 'Weekly review')
      await titleField(page).fill('Weekly review and planning')
      const trash = page.getByRole('button', { name: 'Delete routine' })
      await trash.focus()
      await page.keyboard.press('Enter')
      await page.getByRole('alert').filter({ hasText: 'Also removes its open tasks from today on.' }).waitFor()
      assert.equal(await focused(page), 'Cancel')

      await page.keyboard.press('Escape')
      await trash.waitFor()
      assert.equal(await focused(page), 'Delete routine')
      assert.equal(await titleField(page).inputValue(), 'Weekly review and planning', 'the editor is still open')
      await page.keyboard.press('Escape')
      await titleField(page).waitFor({ state: 'detached' })
      await routineRow(page, 'Weekly review').waitFor()
      assert.equal(await page.locator('.qy-routine', { hasText: 'planning' }).count(), 0, 'nothing was saved')

      // Cancel returns the focus to the trash; Delete removes the routine with an Undo.
      await openEditor(page, 'Weekly review')
      await trash.focus()
      await page.keyboard.press('Enter')
      await page.keyboard.press('Enter') // on Cancel
      assert.equal(await focused(page), 'Delete routine')
      await page.keyboard.press('Enter')
      await page.keyboard.press('Tab')
      assert.equal(await focused(page), 'Delete')
      await page.keyboard.press('Enter')
      const toast = page.locator('.qy-toast', { hasText: 'Deleted' })
      await toast.waitFor()
      await page.locator('.qy-routine', { hasText: 'Weekly review' }).waitFor({ state: 'detached' })
      await toast.getByRole('button', { name: 'Undo' }).click()
      await routineRow(page, 'Weekly review').waitFor()
    },
  },
  {
    name: 'opening another routine or leaving the view saves the open edit',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openRoutines(page)
      await openEditor(page, 'Standup')
      await titleField(page).fill('Standup with the team')
      await routineRow(page, 'Inbox zero').locator('.qy-routine__open').click()
      assert.equal(await titleField(page).inputValue(), 'Inbox zero 清空收件箱')
      await routineRow(page, 'Standup with the team').waitFor()
      await page.getByRole('textbox', { name: 'Note' }).fill('clear it by noon')
      await page.keyboard.press('Control+2')
      await page.getByRole('article', { name: 'Upcoming' }).waitFor()
      await openRoutines(page)
      await routineRow(page, 'Inbox zero').locator('.qy-row__note', { hasText: 'clear it by noon' }).waitFor()
    },
  },
  {
    name: 'a title over 500 characters is kept with an error, in the add row and in the editor',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openRoutines(page)
      const long = 'r'.repeat(501)
      await page.keyboard.press('Control+n')
      const field = page.getByRole('textbox', { name: 'New routine' })
      await field.fill(long)
      await page.keyboard.press('Enter')
      await page.getByRole('alert').filter({ hasText: 'Title is too long (500 characters at most)' }).waitFor()
      assert.equal(await field.inputValue(), long)
      await field.press('Escape')
      await field.waitFor({ state: 'detached' })

      await openEditor(page, 'Standup')
      await titleField(page).fill(long)
      await titleField(page).press('Enter')
      await page.getByRole('alert').filter({ hasText: 'Title is too long (500 characters at most)' }).waitFor()
      assert.equal(await titleField(page).getAttribute('aria-invalid'), 'true')
      // A press outside does not close it either; fixing the title lets Enter save.
      await page.getByRole('heading', { name: 'Routines' }).click()
      assert.equal(await titleField(page).count(), 1)
      await titleField(page).fill('Standup call')
      await titleField(page).press('Enter')
      await routineRow(page, 'Standup call').waitFor()
      assert.equal(await page.locator('.qy-toast', { hasText: 'Title needed' }).count(), 0)
    },
  },
  {
    name: 'screenshots: routines with a monthly editor open, light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const [theme, lang] of [
        ['light', 'en'],
        ['dark', 'en'],
        ['light', 'zh-Hans'],
        ['dark', 'zh-Hans'],
      ]) {
        const page = await open({ fixture: 'demo', theme, lang })
        await page.keyboard.press('Control+4')
        await page.locator('.qy-routines').waitFor()
        const row = page.locator('.qy-routine[data-routine-id="rt-review"] .qy-routine__open')
        await row.click()
        await page.locator('.qy-reditor').waitFor()
        await page.locator('.qy-reditor [role="radio"]').nth(3).click() // monthly
        await page.locator('.qy-reditor__monthdays').waitFor()
        await shot(page, 'routines', { theme, lang })
        await page.close()
      }
    },
  },
]
