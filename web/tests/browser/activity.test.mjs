// The activity panel: opening by key, the assistants' batches with Undo, arriving batches, the
// filter, long batches and paging, where a change row leads, the overlay below 900 px, and the
// reviewed screenshots.
import assert from 'node:assert/strict'
import { setNow, shot, slow } from './harness.mjs'

const panel = (page) => page.getByRole('complementary', { name: 'Activity' })
const batches = (page) => page.locator('.qy-batch')
const toast = (page) => page.locator('.qy-toast__message')
const checkedFilter = (page) => panel(page).locator('[role="radio"][aria-checked="true"]').innerText()

async function openPanel(page) {
  await page.keyboard.press('Control+Shift+A')
  await panel(page).waitFor()
}

/**
 * Puts batches straight into the in-browser planner's stored log (each {size, actor}: that many
 * task changes), then reloads the page on the stored planner. Open the page with `fixture: null`.
 */
async function seedBatches(page, specs) {
  await page.evaluate(async (specs) => {
    // Any change makes the planner store itself.
    await window.__quillary.simulateAgent('note')
    const state = JSON.parse(localStorage.getItem('quillary:mock:v1'))
    const tasks = Object.values(state.tasks).filter((t) => t.deletedAt === null)
    specs.forEach((spec, b) => {
      const label = `Updated ${spec.size} task${spec.size === 1 ? '' : 's'}`
      for (let i = 0; i < spec.size; i++) {
        const task = tasks[i % tasks.length]
        state.changes.push({
          id: state.nextChangeId++,
          batchId: `seeded-${String(b).padStart(4, '0')}`,
          at: '2025-03-12 08:40:00',
          actor: spec.actor ?? 'user',
          label,
          entity: 'task',
          entityId: task.id,
          before: task,
          after: task,
          undoneAt: null,
        })
      }
    })
    localStorage.setItem('quillary:mock:v1', JSON.stringify(state))
  }, specs)
  await page.reload()
  await page.locator('.qy-app').waitFor()
}

export const tests = [
  {
    name: 'Ctrl+Shift+A opens on the assistant batch; Undo strikes it through as "Undone"; assistant batches arriving while open are listed',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openPanel(page)
      assert.equal(await checkedFilter(page), 'AGENTS')
      await batches(page).first().waitFor()
      assert.equal(await batches(page).count(), 1)
      const entry = batches(page).first()
      assert.equal(await entry.locator('.qy-batch__actor').innerText(), 'CLAUDE')
      assert.equal(await entry.locator('time').getAttribute('datetime'), '2025-03-12T09:15:00')
      assert.equal(await entry.locator('time').innerText(), '09:15')
      assert.equal(await entry.locator('.qy-batch__text').innerText(), 'Added 1 task, wrote 1 note')
      assert.deepEqual(await entry.locator('.qy-batch__change').allInnerTexts(), ['ADDED\nPrepare slides for the design review', 'UPDATED\nNote · Wed, Mar 12'])
      assert.equal(await panel(page).locator('.qy-activity__dayhead').innerText(), 'Today')

      await entry.getByRole('button', { name: 'Undo: Added 1 task, wrote 1 note' }).click()
      await entry.locator('.qy-batch__undone', { hasText: 'Undone' }).waitFor()
      assert.equal(await entry.locator('.qy-batch__text').evaluate((el) => getComputedStyle(el).textDecorationLine), 'line-through')
      assert.equal(await entry.getByRole('button', { name: /^Undo/ }).count(), 0, 'an undone batch has no Undo')
      assert.match(await toast(page).innerText(), /^Undid/)

      await page.evaluate(() => window.__quillary.simulateAgent('mixed'))
      await page.waitForFunction(() => document.querySelectorAll('.qy-batch').length === 3)
      assert.deepEqual(await batches(page).locator('.qy-batch__text').allInnerTexts(), ['Wrote 1 note', 'Added 1 task, updated 1 task', 'Added 1 task, wrote 1 note'])
      assert.equal(await batches(page).first().getByRole('button', { name: 'Undo: Wrote 1 note' }).count(), 1)

      // The close button and the key both close it; it opens again on the same list.
      await panel(page).getByRole('button', { name: 'Close activity' }).click()
      await panel(page).waitFor({ state: 'detached' })
      await openPanel(page)
      await page.keyboard.press('Control+Shift+A')
      await panel(page).waitFor({ state: 'detached' })
    },
  },
  {
    name: 'the filter follows the batches until the user picks one; "No changes yet" when nothing is shown',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
      await openPanel(page)
      await panel(page).getByText('No changes yet').waitFor()
      assert.equal(await checkedFilter(page), 'ALL')
      await page.evaluate(() => window.__quillary.simulateAgent('add'))
      await batches(page).first().waitFor()
      assert.equal(await checkedFilter(page), 'AGENTS', 'an assistant batch turns the automatic filter to Agents')

      // Picking All by key; later batches leave the choice alone.
      await panel(page).getByRole('radio', { name: 'Agents' }).focus()
      await page.keyboard.press('ArrowRight')
      assert.equal(await checkedFilter(page), 'ALL')
      await page.locator('[data-row-id="__add__"]').click()
      await page.getByRole('textbox', { name: 'New task' }).fill('water the plants')
      await page.keyboard.press('Enter')
      await page.keyboard.press('Escape')
      await page.evaluate(() => window.__quillary.simulateAgent('note'))
      await page.waitForFunction(() => document.querySelectorAll('.qy-batch').length === 3)
      assert.equal(await checkedFilter(page), 'ALL')
      assert.equal(await batches(page).nth(1).locator('.qy-batch__actor').innerText(), 'YOU')
      assert.equal(await batches(page).nth(1).getByRole('button', { name: /^Undo/ }).count(), 0, 'the user’s own batches have no Undo here')

      // Agents with no assistant batch loaded says so.
      const fresh = await open({ fixture: 'empty' })
      await openPanel(fresh)
      await panel(fresh).getByRole('radio', { name: 'Agents' }).click()
      assert.equal(await checkedFilter(fresh), 'AGENTS')
      await panel(fresh).getByText('No changes yet').waitFor()
    },
  },
  {
    name: 'a batch of eight changes lists five and "+3 more"; Show more loads fifty more',
    async run({ open }) {
      const page = await open({ fixture: null })
      await seedBatches(page, [...Array.from({ length: 60 }, () => ({ size: 1 })), { size: 8, actor: 'agent:Claude' }])
      await openPanel(page)
      await panel(page).getByRole('radio', { name: 'All' }).click()
      const big = page.locator('[data-batch-id="seeded-0060"]')
      await big.waitFor()
      assert.equal(await big.locator('.qy-batch__change').count(), 5)
      assert.equal(await big.locator('.qy-batch__more').innerText(), '+3 more')

      assert.equal(await batches(page).count(), 50)
      await panel(page).getByRole('button', { name: 'Show more' }).click()
      await page.waitForFunction(() => document.querySelectorAll('.qy-batch').length > 50)
      assert.equal(await batches(page).count(), 63, 'sixty seeded, the big one, the simulated note and the demo’s assistant batch')
      assert.equal(await panel(page).getByRole('button', { name: 'Show more' }).count(), 0)
    },
  },
  {
    name: 'a change row opens where its entity is; undoing a batch whose task the user changed since says "Couldn’t undo — changed since"',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await openPanel(page)
      await panel(page).getByRole('button', { name: 'Show Prepare slides for the design review' }).click()
      await page.locator('.qy-page__numeral', { hasText: '15' }).waitFor()
      await page.locator('[data-task-id]', { hasText: 'Prepare slides for the design review' }).waitFor()
      await panel(page).getByRole('button', { name: 'Show Note · Wed, Mar 12' }).click()
      await page.locator('.qy-page__numeral', { hasText: '12' }).waitFor()
      assert.equal(await panel(page).count(), 1, 'the panel stays open across views')

      await page.evaluate(() => window.__quillary.simulateAgent('add'))
      await page.waitForFunction(() => document.querySelectorAll('.qy-batch').length === 2)
      await page.getByRole('checkbox', { name: 'Review the pull request' }).click()
      await page.waitForFunction(() => document.querySelector('[role="checkbox"][aria-label="Review the pull request"]')?.getAttribute('aria-checked') === 'true')
      await batches(page).first().getByRole('button', { name: 'Undo: Added 3 tasks' }).click()
      await toast(page).filter({ hasText: 'Couldn’t undo — changed since' }).waitFor()
      assert.equal(await batches(page).first().locator('.qy-batch__undone').count(), 0)
      assert.equal(await batches(page).first().getByRole('button', { name: 'Undo: Added 3 tasks' }).count(), 1)
    },
  },
  {
    name: 'below 900 px the panel is an overlay from the sidebar to the window edge; it stays open while the window is resized',
    async run({ open }) {
      const page = await open({ fixture: 'demo', width: 899 })
      await openPanel(page)
      const box = () => panel(page).boundingBox()
      assert.deepEqual(await box(), { x: 232, y: 0, width: 667, height: 720 })
      assert.equal(await panel(page).evaluate((el) => getComputedStyle(el).position), 'fixed')
      await page.setViewportSize({ width: 1120, height: 720 })
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.qy-activity')).position !== 'fixed')
      assert.deepEqual(await box(), { x: 800, y: 0, width: 320, height: 720 })
      await page.setViewportSize({ width: 700, height: 720 })
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.qy-activity')).position === 'fixed')
      assert.deepEqual(await box(), { x: 232, y: 0, width: 468, height: 720 })
    },
  },
  {
    name: 'batches from before midnight fall under Yesterday once the day has changed',
    async run({ open }) {
      const page = await open({ fixture: 'demo', now: '2025-03-12T23:58:00' })
      await openPanel(page)
      await setNow(page, '2025-03-13T00:03:00')
      await panel(page).locator('.qy-activity__dayhead', { hasText: 'Yesterday' }).waitFor()
      await page.evaluate(() => window.__quillary.simulateAgent('note'))
      await page.waitForFunction(() => document.querySelectorAll('.qy-activity__dayhead').length === 2)
      assert.deepEqual(await panel(page).locator('.qy-activity__dayhead').allInnerTexts(), ['Today', 'Yesterday'])
    },
  },
  {
    name: 'screenshots of the panel, light and dark, English and Chinese',
    async run({ open }) {
      for (const lang of ['en', 'zh-Hans']) {
        for (const theme of ['light', 'dark']) {
          const page = await open({ fixture: 'demo', lang, theme })
          await page.evaluate(() => window.__quillary.simulateAgent('mixed'))
          await page.keyboard.press('Control+Shift+A')
          await page.locator('.qy-batch').nth(2).waitFor()
          await page.locator('.qy-batch__undo').first().click()
          await page.locator('.qy-batch__undone').waitFor()
          await page.locator('.qy-toast').waitFor({ state: 'detached', timeout: slow(8000) })
          await shot(page, 'activity', { theme, lang })
          await page.close()
        }
      }
    },
  },
]
