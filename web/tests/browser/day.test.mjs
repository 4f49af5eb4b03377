// The day page with the keyboard and the mouse: groups, selection, toggling, reordering, date
// moves, editing across dates, holding the arrow key, and the way into and out of the note.
import assert from 'node:assert/strict'
import { afterPaint, oneDayPage, settled } from './harness.mjs'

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

/** Presses `key` until the selected row's title is `title` (at most `limit` presses). */
async function selectByKeys(page, title, key = 'ArrowDown', limit = 30) {
  for (let i = 0; i < limit; i++) {
    if ((await page.locator('.qy-row[data-selected]').count()) && (await selectedTitle(page)) === title) return
    await page.keyboard.press(key)
  }
  assert.fail(`no selected row "${title}" after ${limit} presses of ${key}`)
}

/**
 * Steps days with the arrow keys and waits for the numeral and, with full motion, for the page of
 * the day before to have gone.
 */
async function stepDays(page, n) {
  const start = Number(await numeral(page).innerText())
  for (let i = 0; i < Math.abs(n); i++) await page.keyboard.press(n > 0 ? 'ArrowRight' : 'ArrowLeft')
  await numeral(page).filter({ hasText: new RegExp(`^${start + n}$`) }).waitFor()
  await oneDayPage(page)
}

/**
 * From the next change on: on the first frame in which the day page of `date` has an animation of
 * its own (its leave has started), pauses every animation of the page at `ms` into its run, so that
 * the page stays at that moment however long the test looks. `window.__held` is true from then.
 */
const holdLeaveAt = (page, date, ms) =>
  page.evaluate(
    ([date, ms]) => {
      window.__held = false
      const look = () => {
        const leaving = document.querySelector(`.qy-day-switch[data-page="${date}"][data-leaving]`)
        const all = document.getAnimations()
        if (!leaving || !all.some((a) => a.effect?.target === leaving)) return requestAnimationFrame(look)
        for (const a of all) {
          a.pause()
          a.currentTime = ms
        }
        window.__held = true
      }
      requestAnimationFrame(look)
    },
    [date, ms],
  )

/** What the page shows of the day switch: each page, whether it leaves, its opacity, offset and position. */
const switchPages = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.qy-day-switch')].map((el) => {
      const style = getComputedStyle(el)
      const m = style.transform === 'none' ? { f: 0 } : new DOMMatrixReadOnly(style.transform)
      return { date: el.dataset.page, leaving: el.hasAttribute('data-leaving'), opacity: Number(style.opacity), y: m.f, position: style.position }
    }),
  )

export const tests = [
  {
    name: 'keys: Down selects, Space toggles, Alt+Down moves only within the own tasks, Enter edits, Escape leaves',
    async run({ open }) {
      const page = await openDemo(open)
      assert.deepEqual(await groupHeadings(page), ['SCHEDULE', 'TASKS', 'DONE', 'NOTE'])
      await page.keyboard.press('ArrowDown')
      assert.equal(await selectedTitle(page), 'Standup')

      await page.keyboard.press('Space')
      await page.locator('.qy-day__group--done .qy-row[data-done][data-selected]', { hasText: 'Standup' }).waitFor()
      assert.deepEqual(await groupTitles(page, 'schedule'), ['Design review 设计评审', 'Lunch with Sam'])

      const own = () => page.locator('.qy-day__list--own .qy-row__title').allInnerTexts()
      assert.deepEqual(await own(), ['Write release notes', '买菜：牛奶、鸡蛋、面包', 'Inbox zero 清空收件箱'])
      await selectByKeys(page, 'Write release notes', 'ArrowUp')
      await page.keyboard.press('Alt+ArrowDown')
      await page.waitForFunction(() => document.querySelector('.qy-day__list--own .qy-row__title')?.textContent?.startsWith('买菜'))
      assert.equal(await selectedTitle(page), 'Write release notes', 'the moved task stays selected')
      // At the end of its part, and outside the own part, moving does nothing.
      await selectByKeys(page, 'Inbox zero 清空收件箱')
      await page.keyboard.press('Alt+ArrowDown')
      await selectByKeys(page, 'Call the bank 给银行打电话', 'ArrowUp')
      await page.keyboard.press('Alt+ArrowDown')
      await selectByKeys(page, 'Lunch with Sam', 'ArrowUp')
      await page.keyboard.press('Alt+ArrowUp')
      await settled(page)
      assert.deepEqual(await own(), ['买菜：牛奶、鸡蛋、面包', 'Write release notes', 'Inbox zero 清空收件箱'])
      assert.deepEqual(await groupTitles(page, 'schedule'), ['Design review 设计评审', 'Lunch with Sam'])
      const overdue = await groupTitles(page, 'tasks')
      assert.equal(overdue.indexOf('Call the bank 给银行打电话'), 8, 'the overdue task kept its place')

      await page.keyboard.press('Enter')
      const title = page.getByRole('textbox', { name: 'Task title' })
      await title.waitFor()
      assert.equal(await title.inputValue(), 'Lunch with Sam')
      assert.ok(await title.evaluate((el) => el === document.activeElement))
      await page.keyboard.press('Escape')
      await page.locator('.qy-row[data-selected]:not([data-editing])', { hasText: 'Lunch with Sam' }).waitFor()
      await page.keyboard.press('Escape')
      await page.waitForFunction(() => !document.querySelector('.qy-row[data-selected]'))
    },
  },
  {
    name: 'keys on another day: Ctrl+D moves to the day after today, also from an open editor; Ctrl+T while editing saves the edit first',
    async run({ open }) {
      const page = await openDemo(open)
      await stepDays(page, 6) // 18 March
      await row(page, 'Car service').waitFor()

      // Ctrl+D on a selected task: to 13 March (today + 1), not to 19 March.
      await selectByKeys(page, 'Car service')
      await page.keyboard.press('Control+KeyD')
      await page.locator('.qy-toast', { hasText: 'Moved to Tomorrow' }).waitFor()
      await row(page, 'Car service').waitFor({ state: 'detached' })

      // Ctrl+D in an open editor saves the edit together with the date.
      await selectByKeys(page, 'Flight to Berlin ✈️', 'ArrowUp')
      await page.keyboard.press('Enter')
      const title = page.getByRole('textbox', { name: 'Task title' })
      await title.waitFor()
      await page.keyboard.press('End')
      await page.keyboard.type(' (LH 123)')
      await page.keyboard.press('Control+KeyD')
      await title.waitFor({ state: 'detached' })
      await row(page, 'Flight to Berlin').waitFor({ state: 'detached' })

      // Ctrl+T while editing a task of this day: the edit is saved, then today shows.
      await selectByKeys(page, 'Submit the grant report', 'ArrowUp')
      await page.keyboard.press('Enter')
      await title.waitFor()
      await page.keyboard.press('End')
      await page.keyboard.type(' by Friday')
      await page.keyboard.press('Control+KeyT')
      await numeral(page).filter({ hasText: /^12$/ }).waitFor()
      await page.locator('.qy-row[data-selected]').waitFor({ state: 'detached' })

      await stepDays(page, 1)
      await row(page, 'Car service').waitFor()
      await row(page, 'Flight to Berlin ✈️ (LH 123)').waitFor()
      await stepDays(page, 5)
      await row(page, 'Submit the grant report by Friday').waitFor()
    },
  },
  {
    name: 'own tasks drag into a new order, but never by the row whose editor is open',
    async run({ open }) {
      const page = await openDemo(open, { motion: true })
      const own = () => page.locator('.qy-day__list--own .qy-row__title').allInnerTexts()
      const start = ['Write release notes', '买菜：牛奶、鸡蛋、面包', 'Inbox zero 清空收件箱']
      assert.deepEqual(await own(), start)
      /** Presses at `from`, moves up past the first own row in small steps, releases. */
      const dragUp = async (from) => {
        const to = await row(page, 'Write release notes').locator('.qy-row__title').boundingBox()
        await page.mouse.move(from.x, from.y)
        await page.mouse.down()
        for (let y = from.y; y >= to.y; y -= 6) await page.mouse.move(from.x, y)
        await page.mouse.move(from.x, to.y - 4)
        await page.mouse.up()
      }

      // With its editor open, a press on the row's editor and a move do not drag the row.
      await row(page, 'Inbox zero 清空收件箱').locator('.qy-row__title').click()
      const editor = page.locator('.qy-row[data-editing] .qy-editor')
      await editor.waitFor()
      const dates = await editor.getByRole('group', { name: 'Date' }).boundingBox()
      const ids = () => page.locator('.qy-day__list--own .qy-row[data-task-id]').evaluateAll((rows) => rows.map((r) => r.dataset.taskId))
      const before = await ids()
      await dragUp({ x: dates.x + dates.width + 4, y: dates.y + dates.height / 2 })
      await settled(page)
      assert.deepEqual(await ids(), before)
      assert.equal(await editor.count(), 1, 'a press inside the row keeps the editor open')
      await page.getByRole('textbox', { name: 'Task title' }).focus()
      await page.keyboard.press('Escape')
      await editor.waitFor({ state: 'detached' })

      // Closed again, the same row drags to the top, and the planner keeps the order.
      const from = await row(page, 'Inbox zero 清空收件箱').locator('.qy-row__title').boundingBox()
      await dragUp({ x: from.x + 10, y: from.y + from.height / 2 })
      const dropped = ['Inbox zero 清空收件箱', 'Write release notes', '买菜：牛奶、鸡蛋、面包']
      await page.waitForFunction((want) => [...document.querySelectorAll('.qy-day__list--own .qy-row__title')].map((e) => e.textContent).join('|') === want, dropped.join('|'))
      assert.equal(await page.getByRole('textbox', { name: 'Task title' }).count(), 0, 'a drag does not open the editor')
      await stepDays(page, 1)
      await stepDays(page, -1)
      await row(page, 'Write release notes').waitFor()
      assert.deepEqual(await own(), dropped)
    },
  },
  {
    name: 'after day switches, rows still slide when a task leaves the list above them',
    async run({ open }) {
      const page = await openDemo(open, { motion: true })
      // Pages come and go without measuring their rows; the rows of the page on screen move as before.
      await stepDays(page, 1)
      await stepDays(page, -1)
      await row(page, 'Lunch with Sam').waitFor()
      // A page's rows take part in layout animations from the frame after the one that shows them.
      await afterPaint(page)
      await page.keyboard.press('ArrowDown')
      assert.equal(await selectedTitle(page), 'Standup')
      // Over the next frames, the largest vertical offset the rows still in the schedule are drawn at.
      const slid = page.evaluate(
        () =>
          new Promise((resolve) => {
            let most = 0
            const t0 = performance.now()
            const look = () => {
              for (const item of document.querySelectorAll('.qy-day__group--schedule .qy-day__item')) {
                if (item.textContent.includes('Standup')) continue
                most = Math.max(most, Math.abs(new DOMMatrix(getComputedStyle(item).transform).m42))
              }
              if (performance.now() - t0 < 400) requestAnimationFrame(look)
              else resolve(most)
            }
            requestAnimationFrame(look)
          }),
      )
      await page.keyboard.press('Space')
      assert.ok((await slid) > 2, `the rows below the toggled task slide up (largest offset ${await slid} px)`)
      await page.locator('.qy-day__group--done .qy-row', { hasText: 'Standup' }).waitFor()
    },
  },
  {
    name: 'holding the right arrow flips days without animation',
    async run({ open }) {
      const page = await openDemo(open, { motion: true })
      // A held key: the first press, then repeats as fast as the page takes them (each repeat
      // right after the page has committed the last one). After each, the page notes how many
      // pages the switch holds and how far the new header has faded in.
      const hold = () =>
        page.evaluate(async () => {
          const out = []
          for (let i = 0; i < 10; i++) {
            const at = performance.now()
            document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', bubbles: true, cancelable: true, repeat: i > 0 }))
            await Promise.resolve()
            await Promise.resolve()
            const done = performance.now()
            const heads = [...document.querySelectorAll('.qy-day__head')]
            out.push({
              at,
              done,
              date: heads.at(-1)?.closest('.qy-day')?.getAttribute('data-date'),
              pages: document.querySelectorAll('.qy-day-switch').length,
              opacity: getComputedStyle(heads.at(-1)).opacity,
            })
          }
          return out
        })
      const nextDate = (date) => {
        const d = new Date(`${date}T12:00:00`)
        d.setDate(d.getDate() + 1)
        return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
      }
      // A switch within 150 ms of the one before drops the old page at once and shows the new one
      // without fading it in. The page takes the time as it draws a switch, somewhere between
      // the key and the commit; a switch committed within 150 ms of the last key is surely one.
      // On a busy machine commits take longer; the key is then held again, up to five times.
      let date = '2025-03-12'
      let quick = 0
      for (let attempt = 0; attempt < 5 && quick < 5; attempt++) {
        const switches = await hold()
        for (const s of switches) {
          date = nextDate(date)
          assert.equal(s.date, date, 'one day per key')
        }
        for (const [i, s] of switches.entries()) {
          if (i === 0 || s.done - switches[i - 1].at >= 150) continue
          quick++
          assert.deepEqual({ pages: s.pages, opacity: s.opacity }, { pages: 1, opacity: '1' }, `day ${s.date}`)
        }
        await oneDayPage(page)
      }
      assert.ok(quick >= 5, `switches came too far apart to judge (${quick} within 150 ms)`)
      assert.equal(await numeral(page).innerText(), String(Number(date.slice(8))))
    },
  },
  {
    name: 'Tab into the note puts the caret at its end; Escape leaves it for the page keys',
    async run({ open }) {
      const page = await openDemo(open)
      const inNote = () => page.evaluate(() => !!document.activeElement?.closest('.qy-note-view'))
      for (let i = 0; i < 80 && !(await inNote()); i++) await page.keyboard.press('Tab')
      assert.ok(await inNote(), 'Tab reaches the note')
      const editor = page.locator('.qy-note-view .ProseMirror')
      await editor.waitFor()
      await page.keyboard.type('!')
      await page.waitForFunction(() => document.querySelector('.qy-note-view .ProseMirror')?.lastElementChild?.textContent?.endsWith('slides.!'))
      await page.keyboard.press('Escape')
      // The editor lets go of the focus on the next frame.
      await page.waitForFunction(() => !document.activeElement?.closest('.qy-note-view'))
      await page.keyboard.press('ArrowDown')
      assert.equal(await selectedTitle(page), 'Standup')
    },
  },
  {
    name: 'with full motion a day switch cross-fades: the old page fades and rises out of the flow, animated by the engine alone, while the new page comes in (screenshots half-way)',
    async run({ open, shot }) {
      for (const lang of ['en', 'zh-Hans']) {
        for (const theme of ['light', 'dark']) {
          const page = await openDemo(open, { motion: true, lang, theme })
          await page.evaluate(() => document.fonts.ready)
          await page.waitForFunction(() => document.getAnimations().length === 0)
          const head = (date) => page.locator(`.qy-day-switch[data-page="${date}"] .qy-day__head`)
          const before = await head('2025-03-12').boundingBox()
          await holdLeaveAt(page, '2025-03-12', 100)
          await page.keyboard.press('ArrowRight')
          await page.waitForFunction(() => window.__held)
          await head('2025-03-13').waitFor()

          // Half-way: both pages, the old one partly faded and partly risen, where it was.
          const [old, next] = await switchPages(page)
          assert.deepEqual([old.date, old.leaving, old.position, next.date, next.leaving], ['2025-03-12', true, 'absolute', '2025-03-13', false])
          assert.ok(old.opacity > 0.05 && old.opacity < 0.95, `the old page is half faded (opacity ${old.opacity})`)
          assert.ok(old.y < -0.5 && old.y > -3.5, `the old page is on its way up (${old.y} px)`)
          const held = await head('2025-03-12').boundingBox()
          assert.ok(Math.abs(held.x - before.x) <= 1 && Math.abs(held.y - old.y - before.y) <= 1, 'the old page stays where it was')
          const came = await head('2025-03-13').boundingBox()
          assert.ok(Math.abs(came.x - before.x) <= 1 && Math.abs(came.y - before.y) <= 1, 'the new page takes its place')
          // The leave is one animation of the engine's own, of opacity and transform only.
          const leaves = await page.evaluate(() => {
            const el = document.querySelector('.qy-day-switch[data-leaving]')
            return document.getAnimations().filter((a) => el.contains(a.effect?.target)).map((a) => ({
              own: a.effect.target === el,
              properties: [...new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k)))].filter((p) => !['offset', 'computedOffset', 'easing', 'composite'].includes(p)).sort(),
              duration: a.effect.getTiming().duration,
            }))
          })
          assert.deepEqual(leaves, [{ own: true, properties: ['opacity', 'transform'], duration: 200 }])
          // A press where both pages lie reaches the new one: the leaving page lets it through.
          const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('.qy-day-switch')?.getAttribute('data-page'), { x: before.x + 10, y: before.y + before.height / 2 })
          assert.equal(hit, '2025-03-13', 'a press half-way through the switch lands on the new page')
          await shot(page, 'dayswitch-halfway', { theme, lang: lang === 'en' ? 'en' : 'zh' })

          // Let it run: until the old page has gone, nothing in it changes (no script, style or
          // element work for its frames), and then the new page is alone, in the flow.
          await page.evaluate(() => {
            const el = document.querySelector('.qy-day-switch[data-leaving]')
            window.__leavingChanges = 0
            // (Changes that come with the page's removal, or after it, do not count.)
            new MutationObserver((records) => {
              if (el.isConnected) window.__leavingChanges += records.length
            }).observe(el, { subtree: true, childList: true, attributes: true, characterData: true })
            for (const a of document.getAnimations()) a.play()
          })
          await oneDayPage(page)
          assert.equal(await page.evaluate(() => window.__leavingChanges), 0, 'changes inside the leaving page')
          assert.deepEqual((await switchPages(page)).map((p) => [p.date, p.leaving, p.opacity, p.position]), [['2025-03-13', false, 1, 'static']])
          await page.close()
        }
      }
    },
  },
  {
    name: 'under reduced motion a day switch is instant: the old page goes at once and nothing of the switch animates',
    async run({ open }) {
      const page = await openDemo(open)
      const after = await page.evaluate(async () => {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', bubbles: true, cancelable: true }))
        // The frame after the switch.
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
        const pages = [...document.querySelectorAll('.qy-day-switch')]
        return { pages: pages.map((p) => p.dataset.page), animations: document.getAnimations().filter((a) => pages.some((p) => p.contains(a.effect?.target))).length }
      })
      assert.deepEqual(after, { pages: ['2025-03-13'], animations: 0 })
    },
  },
  {
    name: 'screenshots of the demo day, light and dark, English and Chinese',
    async run({ open, shot }) {
      for (const lang of ['en', 'zh-Hans']) {
        for (const theme of ['light', 'dark']) {
          const page = await open({ fixture: 'demo', lang, theme, height: 1400 })
          await page.locator('.qy-day__group--note .qy-note-view').waitFor()
          await page.locator('.qy-row[data-task-id]').first().waitFor()
          await page.evaluate(() => document.fonts.ready)
          await settled(page)
          await shot(page, 'daypage', { theme, lang: lang === 'en' ? 'en' : 'zh' })
          await page.close()
        }
      }
    },
  },
]
