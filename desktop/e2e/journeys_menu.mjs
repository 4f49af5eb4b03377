// Journeys through the real window: the menu bar the page builds, and closing the window with a
// note just typed (Ctrl+Q, the window manager's close, a page that hangs, a relaunch).
//
// They run the program's test build, whose "shell:test.menu_state" answers what the bar's widgets
// show and where they are on the screen; items are chosen with real pointer clicks (xdotool).
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { invoke, reloadPage, sleep, slow, sqlite, waitFor } from './harness.mjs'

// The first submenu is the application's menu, titled with its name in both languages.
const ENGLISH = ['Quillary', 'File', 'Edit', 'View', 'Task', 'Window', 'Help']
const CHINESE = ['Quillary', '文件', '编辑', '显示', '任务', '窗口', '帮助']

const localToday = () => {
  const d = new Date()
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
}

const linesOf = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [])
/** The test build's pid file as [{pid, event}]. */
const pidEvents = (file) =>
  linesOf(file).map((l) => {
    const [pid, ...rest] = l.split(' ')
    return { pid: Number(pid), event: rest.join(' ') }
  })

const xkey = (desktop, ...keys) => desktop.x('xdotool', ['key', '--clearmodifiers', ...keys])
const xtype = (desktop, text) => desktop.x('xdotool', ['type', '--delay', '15', text])
const center = (rect) => [Math.round(rect[0] + rect[2] / 2), Math.round(rect[1] + rect[3] / 2)]
const clickAt = (desktop, [x, y]) => desktop.x('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1'])

/** The answer of one of the test build's window commands (shell/test_commands.hpp). */
async function testAnswer(s, command) {
  const r = await invoke(s, command)
  if (!r.ok) throw new Error(`${command}: ${JSON.stringify(r.error)}`)
  return r.value
}
const menuState = (s) => testAnswer(s, 'shell:test.menu_state')
const windowTheme = (s) => testAnswer(s, 'shell:test.window_theme')
const titlesOf = (state) => state.menu.map((m) => m.label)
const itemOf = (state, id) => state.menu.flatMap((m) => m.items).find((i) => i.id === id)

/** Waits until the bar shows these titles (and only one bar is in the window). */
const barShows = (s, titles, what) =>
  waitFor(async () => {
    const st = await menuState(s)
    return st.bars === 1 && JSON.stringify(titlesOf(st)) === JSON.stringify(titles) ? st : null
  }, { what })

/** Opens a submenu by a click on its title; answers the state with its items on screen. */
async function openSubmenu(desktop, s, index) {
  const st = await menuState(s)
  clickAt(desktop, center(st.menu[index].rect))
  return waitFor(async () => {
    const now = await menuState(s)
    return now.menu[index].items.some((i) => i.rect) ? now : null
  }, { what: `the submenu ${st.menu[index].label} on screen` })
}

/** Chooses an item with two clicks, as a user does. */
export async function chooseItem(desktop, s, index, id) {
  const st = await openSubmenu(desktop, s, index)
  const item = itemOf(st, id)
  assert.ok(item?.rect, `${id} is on screen`)
  clickAt(desktop, center(item.rect))
}

/** The middle of the first element matching `selector` on the screen, once it stands still. */
async function screenPoint(s, selector) {
  let last = null
  const rect = await waitFor(
    async () => {
      const r = await s.execute((sel) => {
        const el = document.querySelector(sel)
        if (!el) return null
        el.scrollIntoView({ block: 'nearest' })
        const r = el.getBoundingClientRect()
        return r.width > 0 ? [r.left, r.top, r.width, r.height] : null
      }, selector)
      const still = r && last && r.every((v, i) => v === last[i])
      last = r
      return still ? r : null
    },
    { interval: 120, what: `${selector} in the page, standing still` },
  )
  const { view } = await menuState(s)
  return center([view[0] + rect[0], view[1] + rect[1], rect[2], rect[3]])
}

/** Clicks the middle of the first element matching `selector` in the page. */
async function clickElement(desktop, s, selector) {
  clickAt(desktop, await screenPoint(s, selector))
}

/** Records every menu-event the page receives, by item id. */
async function recordMenuEvents(s) {
  await s.executeAsync(async () => {
    window.__menuEvents = []
    await window.__QY_IPC__.listen('menu-event', (e) => window.__menuEvents.push(e.payload.id))
  })
}

const shownDate = (s) => s.execute(() => document.querySelector('article.qy-day')?.getAttribute('data-date') ?? null)
const shownView = (s) => s.execute(() => document.querySelector('.qy-viewarea')?.getAttribute('data-view') ?? null)

/** A session on a planner whose user has seen the introduction, with the page booted. */
async function openPlanner(desktop) {
  const s = await desktop.open()
  const set = await invoke(s, 'settings_set', { args: { onboarded: true } })
  assert.equal(set.ok, true, JSON.stringify(set))
  await reloadPage(s)
  await barShows(s, ENGLISH, 'the English menu bar')
  return s
}

/** Clicks the language radio with this name on the settings page. */
async function pickLanguage(s, name) {
  await s.execute((name) => {
    const radio = [...document.querySelectorAll('[role="radio"]')].find((el) => el.textContent.trim() === name)
    if (!radio) throw new Error(`no ${name} radio`)
    radio.click()
  }, name)
}

/**
 * Waits until the note editor of today is ready for typing and clicks into it. A click that lands
 * while the note view swaps its static text for the editor is tried again.
 */
async function focusTodaysNote(desktop, s) {
  await waitFor(() => s.execute(() => !!document.querySelector('.qy-note-view .ProseMirror')), { what: "today's note editor" })
  for (let attempt = 1; ; attempt++) {
    await clickElement(desktop, s, '.qy-note-view .ProseMirror')
    try {
      await waitFor(() => s.execute(() => !!document.activeElement?.closest('.ProseMirror')), {
        timeout: 2000,
        what: 'the focus in the note',
      })
      return
    } catch (err) {
      if (attempt === 3) throw err
    }
  }
}

const noteInFile = (db, date) => sqlite(db, `SELECT content_md FROM notes WHERE date = '${date}'`)

/**
 * Waits until the note editor shows `text` (the keys have reached the page: a user cannot close
 * the window faster than that), well inside the autosave's quiet time. Answers whether the file
 * still lacked the text then, that is whether closing had to save it.
 */
async function typedInto(s, db, date, text) {
  await waitFor(() => s.execute((t) => document.querySelector('.qy-note-view .ProseMirror')?.innerText.includes(t), text), {
    interval: 10,
    what: `"${text}" in the note`,
  })
  return !noteInFile(db, date).includes(text)
}

/** Waits for the program with this pid to record its exit; answers the milliseconds since `since`. */
async function exitedAfter(pids, pid, since, timeout = 15_000) {
  await waitFor(() => pidEvents(pids).some((e) => e.pid === pid && e.event.startsWith('exit')), {
    timeout,
    interval: 20,
    what: `process ${pid} to end`,
  })
  return Date.now() - since
}

const startedPid = (pids, not = []) => pidEvents(pids).find((e) => e.event === 'start' && !not.includes(e.pid))?.pid

function withPidFile(desktop) {
  desktop.extraEnv.QUILLARY_TEST_PID_FILE = join(desktop.dirs.home, 'pids')
}

/** Forgets a session whose program has ended. */
async function forget(desktop, s) {
  await desktop.close(s)
}

function windowPosition(desktop) {
  const out = desktop.x('xdotool', ['getwindowgeometry', desktop.mainWindowId()])
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(out)
  return [Number(x), Number(y)]
}

export const menuJourneys = [
  {
    name: 'menu-bar',
    testBuild: true,
    async run({ desktop, shot }) {
      const shots = process.env.QUILLARY_SHOTS_DIR
      const s = await openPlanner(desktop)
      await shot(s, 'menu-bar-page')
      await recordMenuEvents(s)
      let st = await menuState(s)
      // What this platform shows: no Services, Hide or Bring All to Front, tidy separators, and
      // the accelerators written the Linux way.
      const ids = (i) => st.menu[i].items.map((it) => it.id ?? '-')
      assert.deepEqual(ids(0), ['About', '-', 'settings.toggle', '-', 'app.quit'])
      assert.equal(itemOf(st, 'About').label, 'About Quillary', 'the application menu keeps its items')
      assert.deepEqual(ids(5), ['Minimize', 'Maximize'])
      const accel = (id) => itemOf(st, id).accel
      assert.deepEqual(
        ['settings.toggle', 'app.quit', 'nav.prevDay', 'edit.redo:text', 'task.moveUp', 'task.delete', 'task.toggle'].map(accel),
        ['Ctrl+,', 'Ctrl+Q', 'Ctrl+[', 'Ctrl+Shift+Z', 'Alt+↑', 'Ctrl+Backspace', ''],
      )
      await openSubmenu(desktop, s, 3)
      if (shots) desktop.screenshotDisplay(join(shots, 'menu-bar-en.png'))
      xkey(desktop, 'Escape')

      // View ▸ Upcoming, chosen with the pointer.
      await chooseItem(desktop, s, 3, 'view.upcoming')
      await waitFor(async () => (await shownView(s)) === 'upcoming', { what: 'the upcoming view' })
      assert.deepEqual(await s.execute(() => window.__menuEvents), ['view.upcoming'])
      await chooseItem(desktop, s, 3, 'view.day')
      await waitFor(async () => (await shownView(s)) === 'day', { what: 'the day view' })

      // Focus in a text field disables the items whose key would not fire there, within ~100 ms.
      const today = await shownDate(s)
      await waitFor(() => s.execute(() => !!document.querySelector('.qy-note-view .ProseMirror')), { what: 'the note editor' })
      const timing = await s.executeAsync(async () => {
        const state = async () => {
          const v = await window.__QY_IPC__.invoke('shell:test.menu_state')
          const items = v.menu.flatMap((m) => m.items)
          return (id) => items.find((i) => i.id === id).sensitive
        }
        const until = async (want) => {
          const t0 = performance.now()
          for (;;) {
            const of = await state()
            if (of('nav.prevDay') === want && of('nav.nextDay') === want && of('task.moveUp') === want) {
              return { ms: performance.now() - t0, today: of('nav.today'), undo: of('edit.undo:text') }
            }
            if (performance.now() - t0 > 3000) throw new Error(`still ${!want} after 3 s`)
          }
        }
        document.querySelector('.qy-note-view .ProseMirror').focus()
        const off = await until(false)
        document.activeElement.blur()
        const on = await until(true)
        return { off, on }
      })
      assert.equal(timing.ok, true, JSON.stringify(timing))
      const { off, on } = timing.value
      // The page refreshes 60 ms after a focus change; the bound leaves room for a busy machine (the
      // figure is printed).
      assert.ok(off.ms < slow(1000), `disabled ${off.ms} ms after the focus`)
      assert.ok(on.ms < slow(1000), `enabled again ${on.ms} ms after the blur`)
      assert.equal(off.today, true, 'Today stays enabled while typing')
      assert.equal(off.undo, true, 'Undo stays enabled while typing')
      console.log(`    menu refresh after a focus change: ${off.ms.toFixed(0)} ms (off), ${on.ms.toFixed(0)} ms (on)`)

      // A disabled item does not fire: with the focus in the note, View ▸ Previous Day is dead.
      await focusTodaysNote(desktop, s)
      await waitFor(async () => itemOf(await menuState(s), 'nav.prevDay').sensitive === false, { what: 'Previous Day disabled' })
      st = await openSubmenu(desktop, s, 3)
      assert.equal(itemOf(st, 'nav.prevDay').sensitive, false)
      clickAt(desktop, center(itemOf(st, 'nav.prevDay').rect))
      // Time for a menu event to reach the page, had the item fired (longer on a slow machine).
      await sleep(slow(400))
      xkey(desktop, 'Escape')
      await sleep(slow(200))
      assert.deepEqual(await s.execute(() => window.__menuEvents), ['view.upcoming', 'view.day'])
      assert.equal(await shownDate(s), today)

      // Ctrl+[ inside an open time picker does not change the day; outside it, it does.
      await clickElement(desktop, s, '[data-row-id="__add__"]')
      await waitFor(() => s.execute(() => document.activeElement?.getAttribute('aria-label') === 'New task'), { what: 'the add row' })
      xtype(desktop, 'Dentist at 9am')
      xkey(desktop, 'Return')
      await waitFor(() => s.execute(() => !!document.querySelector('.qy-row[data-task-id] .qy-row__title')), { what: 'the new row' })
      xkey(desktop, 'Escape')
      await s.execute(() => document.activeElement?.blur())
      await clickElement(desktop, s, '.qy-row[data-task-id] .qy-row__title')
      await waitFor(() => s.execute(() => !!document.querySelector('[role="textbox"][aria-label="Task title"], textarea[aria-label="Task title"], input[aria-label="Task title"]')), {
        what: "the task's editor",
      })
      await clickElement(desktop, s, '.qy-timefield')
      await waitFor(() => s.execute(() => !!document.querySelector('[role="dialog"][aria-label="Time"]')), { what: 'the time picker' })
      xkey(desktop, 'ctrl+bracketleft')
      await sleep(slow(400))
      assert.equal(await shownDate(s), today, 'Ctrl+[ in the time picker changed the day')
      assert.equal(await s.execute(() => !!document.querySelector('[role="dialog"][aria-label="Time"]')), true)
      xkey(desktop, 'Escape')
      await waitFor(() => s.execute(() => !document.querySelector('[role="dialog"][aria-label="Time"]')), { what: 'the picker to close' })
      xkey(desktop, 'Escape')
      await waitFor(() => s.execute(() => !document.querySelector('.qy-row[data-editing]')), { what: 'the editor to close' })
      await s.execute(() => document.activeElement?.blur())
      xkey(desktop, 'ctrl+bracketleft')
      await waitFor(async () => (await shownDate(s)) !== today, { what: 'Ctrl+[ to go to the previous day' })
      assert.deepEqual(await s.execute(() => window.__menuEvents), ['view.upcoming', 'view.day'], 'keys never went through the menu')
      xkey(desktop, 'ctrl+bracketright')
      await waitFor(async () => (await shownDate(s)) === today, { what: 'Ctrl+] back to today' })

      // Predefined items: Edit ▸ Select All acts on the focused note; Window ▸ Zoom maximizes; About
      // opens the program's about dialog.
      await focusTodaysNote(desktop, s)
      xtype(desktop, 'Pack the bags')
      await waitFor(() => s.execute(() => document.activeElement?.innerText.includes('Pack the bags')), { what: 'the typed note' })
      await chooseItem(desktop, s, 2, 'SelectAll')
      await waitFor(() => s.execute(() => window.getSelection().toString().includes('Pack the bags')), { what: 'the note selected' })
      const normalWidth = await s.execute(() => window.innerWidth)
      await chooseItem(desktop, s, 5, 'Maximize')
      await waitFor(async () => (await s.execute(() => window.innerWidth)) > normalWidth, { what: 'Zoom to maximize' })
      await chooseItem(desktop, s, 5, 'Maximize')
      await waitFor(async () => (await s.execute(() => window.innerWidth)) === normalWidth, { what: 'Zoom to restore' })
      await chooseItem(desktop, s, 0, 'About')
      const about = await waitFor(() => {
        try {
          return desktop.x('xdotool', ['search', '--onlyvisible', '--name', '^About Quillary$']).trim()
        } catch {
          return null // not there yet
        }
      }, { what: 'the about dialog' })
      if (shots) desktop.screenshotDisplay(join(shots, 'menu-about.png'))
      xkey(desktop, 'Escape')
      await waitFor(() => {
        try {
          desktop.x('xdotool', ['search', '--onlyvisible', '--name', '^About Quillary$'])
          return false
        } catch {
          return true
        }
      }, { what: `the about dialog ${about} to close` })
      assert.deepEqual(await s.execute(() => window.__menuEvents), ['view.upcoming', 'view.day'], 'predefined items stay in the program')

      // Chinese after switching the language in the settings.
      xkey(desktop, 'ctrl+comma')
      await waitFor(async () => (await shownView(s)) === 'settings', { what: 'the settings' })
      await pickLanguage(s, '简体中文')
      st = await barShows(s, CHINESE, 'the Chinese menu bar')
      assert.equal(itemOf(st, 'view.upcoming').label, '近期')
      assert.equal(itemOf(st, 'app.quit').accel, 'Ctrl+Q', 'Quit keeps its accelerator')
      await openSubmenu(desktop, s, 3)
      if (shots) desktop.screenshotDisplay(join(shots, 'menu-bar-zh.png'))
      xkey(desktop, 'Escape')

      // Ten quick flips leave one bar, in the language chosen last.
      for (let i = 0; i < 10; i++) {
        await pickLanguage(s, i % 2 === 0 ? 'English' : '简体中文')
        await sleep(15)
      }
      await barShows(s, CHINESE, 'one Chinese bar after ten flips')
      // No late rebuild adds a bar.
      await sleep(slow(500))
      st = await menuState(s)
      assert.equal(st.bars, 1)
      assert.deepEqual(titlesOf(st), CHINESE)
      // The bar still works after all those rebuilds.
      await chooseItem(desktop, s, 3, 'view.upcoming')
      await waitFor(async () => (await shownView(s)) === 'upcoming', { what: 'the upcoming view from the rebuilt bar' })
    },
  },
  {
    name: 'close-saves-note',
    testBuild: true,
    prepare: ({ desktop }) => withPidFile(desktop),
    async run({ desktop }) {
      const pids = join(desktop.dirs.home, 'pids')
      const today = localToday()
      const timings = []

      // Ctrl+Q right after typing.
      let s = await openPlanner(desktop)
      let pid = startedPid(pids)
      await focusTodaysNote(desktop, s)
      xtype(desktop, 'Call the plumber')
      let since = Date.now()
      xkey(desktop, 'ctrl+q')
      timings.push(['Ctrl+Q', await exitedAfter(pids, pid, since)])
      assert.ok(pidEvents(pids).some((e) => e.pid === pid && e.event === 'exit 0'), linesOf(pids).join(' | '))
      assert.match(noteInFile(desktop.dirs.db, today), /Call the plumber/)
      await forget(desktop, s)

      // The window manager's close (what the title bar's close button sends) right after typing.
      s = await desktop.open()
      const seen = [pid]
      pid = startedPid(pids, seen)
      await waitFor(() => s.execute(() => document.querySelector('.qy-note-view')?.innerText.includes('Call the plumber')), {
        what: 'the saved note after the restart',
      })
      await focusTodaysNote(desktop, s)
      xkey(desktop, 'ctrl+End')
      xtype(desktop, ' and the bank')
      const unsavedAtClose = await typedInto(s, desktop.dirs.db, today, 'and the bank')
      since = Date.now()
      xkey(desktop, 'alt+F4')
      timings.push(['close button', await exitedAfter(pids, pid, since)])
      assert.match(noteInFile(desktop.dirs.db, today), /Call the plumber and the bank/)
      await forget(desktop, s)

      // A page that never answers: the window still closes once the deadline has passed.
      s = await desktop.open()
      seen.push(pid)
      pid = startedPid(pids, seen)
      await s.executeAsync(async () => {
        await window.__QY_IPC__.listen('close-requested', () => {
          const end = Date.now() + 30_000
          while (Date.now() < end) {
            // the page's event loop is stuck
          }
        })
      })
      since = Date.now()
      xkey(desktop, 'alt+F4')
      const hung = await exitedAfter(pids, pid, since)
      timings.push(['hung page', hung])
      assert.ok(hung >= 4500 && hung < 6500, `closed ${hung} ms after the request`)
      await forget(desktop, s)

      // Relaunch: the note typed just before is saved, and the new program shows its page.
      s = await desktop.open()
      seen.push(pid)
      pid = startedPid(pids, seen)
      await focusTodaysNote(desktop, s)
      xkey(desktop, 'ctrl+End')
      xtype(desktop, ', then relaunch')
      const unsavedAtRelaunch = await typedInto(s, desktop.dirs.db, today, ', then relaunch')
      since = Date.now()
      await s.execute(() => {
        void window.__QY_IPC__.invoke('app_relaunch')
      })
      timings.push(['relaunch', await exitedAfter(pids, pid, since)])
      seen.push(pid)
      const fresh = await waitFor(() => startedPid(pids, seen), { what: 'the relaunched program' })
      desktop.strays.push(fresh)
      assert.match(noteInFile(desktop.dirs.db, today), /Call the plumber and the bank, then relaunch/)
      await waitFor(() => pidEvents(pids).some((e) => e.pid === fresh && e.event === 'page'), {
        timeout: 20_000,
        what: "the relaunched program's page",
      })
      const shots = process.env.QUILLARY_SHOTS_DIR
      if (shots) {
        await sleep(slow(4000)) // the first paint after the page's first call (nothing to ask: no session)
        desktop.screenshotDisplay(join(shots, 'relaunched.png'))
      }
      process.kill(fresh, 'SIGTERM')
      await waitFor(() => pidEvents(pids).some((e) => e.pid === fresh && e.event.startsWith('exit')), { what: 'the relaunched program to end' })
      console.log(`    close timings: ${timings.map(([what, ms]) => `${what} ${ms} ms`).join(', ')}`)
      console.log(`    saved by the closing flush: close button ${unsavedAtClose}, relaunch ${unsavedAtRelaunch}`)
    },
  },
  {
    name: 'title-bar',
    testBuild: true,
    async run({ desktop }) {
      const s = await openPlanner(desktop)
      const strip = '.qy-sidebar__bar'
      // Pressing in the strip and moving the pointer moves the window.
      const before = windowPosition(desktop)
      let [x, y] = await screenPoint(s, strip)
      desktop.x('xdotool', ['mousemove', '--sync', String(x), String(y), 'mousedown', '1'])
      // The press reaches the program, which hands the drag to the window manager.
      await sleep(slow(200))
      for (let step = 1; step <= 6; step++) {
        desktop.x('xdotool', ['mousemove', '--sync', String(x + step * 20), String(y + step * 10)])
        await sleep(40)
      }
      desktop.x('xdotool', ['mouseup', '1'])
      const after = await waitFor(() => {
        const p = windowPosition(desktop)
        return p[0] !== before[0] ? p : null
      }, { what: 'the window to move' })
      assert.ok(Math.abs(after[0] - before[0] - 120) <= 20 && Math.abs(after[1] - before[1] - 60) <= 20, `${before} -> ${after}`)

      // A click there leaves the window where it is, even when the pointer moves on afterwards.
      ;[x, y] = await screenPoint(s, strip)
      clickAt(desktop, [x, y])
      await sleep(slow(200))
      desktop.x('xdotool', ['mousemove', '--sync', String(x + 150), String(y + 150)])
      await sleep(slow(300))
      assert.deepEqual(windowPosition(desktop), after)

      // A double click runs the title bar's double-click action (here: maximize).
      const width = () => s.execute(() => window.innerWidth)
      const normal = await width()
      desktop.x('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '--repeat', '2', '--delay', '80', '1'])
      await waitFor(async () => (await width()) > normal, { what: 'the window to maximize' })
      // A press on a button in the strip neither drags nor maximizes.
      const button = await s.execute(() => !!document.querySelector('.qy-corner button'))
      if (button) {
        const maximized = await width()
        const [bx, by] = await screenPoint(s, '.qy-corner button')
        desktop.x('xdotool', ['mousemove', '--sync', String(bx), String(by), 'click', '--repeat', '2', '--delay', '80', '1'])
        await sleep(slow(500))
        assert.equal(await width(), maximized)
      }
    },
  },
  {
    name: 'window-theme',
    testBuild: true,
    async run({ desktop }) {
      let s = await openPlanner(desktop)
      // The page sets the window's theme as it starts: following the system, which the window
      // already does, tells the toolkit nothing (each new value makes it load its theme again).
      assert.deepEqual(await windowTheme(s), { preferDark: false, themeChanges: 0 }, 'after the start')
      // [the page's theme (null: the system's), the window's preference, new values told so far]
      for (const [theme, preferDark, themeChanges] of [
        ['dark', true, 1],
        ['dark', true, 1],
        [null, false, 2],
        ['light', false, 2],
        ['dark', true, 3],
        ['light', false, 4],
      ]) {
        const set = await invoke(s, 'shell:window.set_theme', { theme })
        assert.equal(set.ok, true, JSON.stringify(set))
        assert.deepEqual(await windowTheme(s), { preferDark, themeChanges }, `after ${theme}`)
      }
      // A page whose settings say dark makes the window dark as it starts, telling the toolkit once.
      assert.equal((await invoke(s, 'settings_set', { args: { theme: 'dark' } })).ok, true)
      await reloadPage(s)
      await waitFor(async () => JSON.parse((await s.execute(() => localStorage.getItem('quillary:settings'))) ?? '{}').theme === 'dark', {
        what: 'the local settings mirror',
      })
      await desktop.close(s)
      s = await openPlanner(desktop)
      await waitFor(async () => (await windowTheme(s)).preferDark, { what: 'the window to turn dark' })
      assert.deepEqual(await windowTheme(s), { preferDark: true, themeChanges: 1 }, 'after a dark start')
    },
  },
]
