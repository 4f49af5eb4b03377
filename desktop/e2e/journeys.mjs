// A user's day in the real window: the real program, the real core and the real planner file,
// with keys and clicks through the display server (xdotool, WebDriver element clicks) and the
// assistant server started by the official MCP SDK client on the same file at the same time.
// Each journey checks what the user sees and what the file holds (sqlite3 on the file, or the
// core's own export of it).
import assert from 'node:assert/strict'
import { execFile, execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { atRest, invoke, reloadPage, sleep, slow, sqlite, waitFor, watcherReady } from './harness.mjs'
import { chooseItem } from './journeys_menu.mjs'
import { keyUntil, localDate, shownDay, stepDaysByKeys, typeAtEnd, typeOver, xkey, xtype } from './keys.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const SDK = join(here, '..', '..', 'mcp', 'e2e', 'node_modules', '@modelcontextprotocol', 'sdk', 'dist', 'esm')

/** Types through the display server without blocking this process; answers when done. */
function xtypeLater(desktop, text, delay) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', ['type', '--delay', String(delay), text], { env: desktop.sessionEnv() }, (err) =>
      err ? reject(err) : resolve(),
    )
  })
}

/** The File menu's place in the menu bar (after the application's own menu). */
const FILE_MENU = 1

/**
 * Opens the program past its introduction, on today's page, with the window active and the
 * keyboard in the page. `settings` are stored first (the page reads them at start).
 */
export async function openPlanner(desktop, settings = {}) {
  let s = await desktop.open()
  const stored = await invoke(s, 'settings_set', { args: { onboarded: true, ...settings } })
  assert.equal(stored.ok, true, JSON.stringify(stored))
  await reloadPage(s)
  await waitFor(() => s.execute(() => !!document.querySelector('article.qy-day[data-date] .qy-page__numeral')), { what: "today's page" })
  desktop.x('xdotool', ['windowactivate', '--sync', desktop.mainWindowId()])
  // The page may still swap its first render for the loaded day: click once that has settled.
  await waitFor(async () => {
    await s.click('article.qy-day[data-date] .qy-page__numeral')
    return true
  }, { what: 'a click on the page' })
  return s
}

/** Appends `markdown` to today's note through the core and reloads the page until the note shows. */
export async function appendTodayNote(s, markdown) {
  const written = await invoke(s, 'apply', { args: { ops: [{ type: 'note.write', date: localDate(0), mode: 'append', markdown }] } })
  assert.equal(written.ok, true, JSON.stringify(written))
  await reloadPage(s)
  await waitFor(() => s.execute(() => !!document.querySelector('.qy-note-view')), { what: 'the note' })
}

/** What went wrong in the page: console errors, uncaught errors and unhandled rejections. */
export const pageErrors = (s) => s.execute(() => window.__qyProbe.errors)

/** Records the text of every toast message the page shows, in order. */
async function recordToasts(s) {
  await s.execute(() => {
    window.__toasts = []
    const seen = new WeakSet()
    const scan = () => {
      for (const m of document.querySelectorAll('.qy-toast__message')) {
        if (seen.has(m)) continue
        seen.add(m)
        window.__toasts.push(m.textContent)
      }
    }
    new MutationObserver(scan).observe(document.body, { childList: true, subtree: true })
  })
}

/** The official MCP client, started the way an assistant application starts quillary-mcp. */
async function assistant(mcp, db, home) {
  const { Client } = await import(pathToFileURL(join(SDK, 'client', 'index.js')))
  const { StdioClientTransport } = await import(pathToFileURL(join(SDK, 'client', 'stdio.js')))
  const env = { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin' }
  if (process.env.TZ) env.TZ = process.env.TZ
  const client = new Client({ name: 'Claude', version: '1.0' })
  await client.connect(new StdioClientTransport({ command: mcp, args: ['--db', db], env, stderr: 'ignore' }))
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args })
    assert.notEqual(r.isError, true, `${name}: ${JSON.stringify(r.content)}`)
    return r.structuredContent
  }
  return { call, close: () => client.close() }
}

/** Every file under `dir` as {relative path: text}. */
function readTree(dir) {
  const out = {}
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name)
      if (statSync(p).isDirectory()) walk(p)
      else out[relative(dir, p)] = readFileSync(p, 'utf8')
    }
  }
  walk(dir)
  return out
}

/** The core's export of the planner file (QUILLARY_EXPORT_TOOL). */
function coreExport(db, kind) {
  const tool = process.env.QUILLARY_EXPORT_TOOL
  assert.ok(tool, 'set QUILLARY_EXPORT_TOOL to the core export tool')
  return execFileSync(tool, [db, kind], { encoding: 'utf8' })
}

function rssKb(pid, field = 'VmRSS') {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))
  return m ? Number(m[1]) : NaN
}
/** Resident memory of a process in MB, split into private (anonymous), file-backed and shared. */
const residentParts = (pid) =>
  ['RssAnon', 'RssFile', 'RssShmem'].map((f) => `${f.slice(3).toLowerCase()} ${(rssKb(pid, f) / 1024).toFixed(0)}`).join(' / ')
/**
 * Where a process's anonymous resident memory lies, in MB: the main thread's malloc heap (brk), the
 * other threads' malloc arenas (64 MB-aligned mappings reserved whole), executable mappings (JIT
 * code), and the other anonymous mappings by size (the engine's own allocator, large mallocs).
 */
function anonymousParts(pid) {
  const maps = []
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const m = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line)
    if (m) maps.push({ start: BigInt(`0x${m[1]}`), end: BigInt(`0x${m[2]}`), perm: m[3], name: m[4], rss: 0 })
    else if (line.startsWith('Rss:')) maps.at(-1).rss = Number(line.split(/\s+/)[1])
  }
  const ARENA = 64n << 20n
  const parts = { brk: 0, arenas: 0, code: 0, 'maps < 1 MB': 0, 'maps ≥ 1 MB': 0 }
  maps.forEach((r, i) => {
    if (r.name === '[heap]') parts.brk += r.rss
    if (r.name) return
    const next = maps[i + 1]
    const arena = r.perm === 'rw-p' && r.start % ARENA === 0n &&
      (r.end - r.start === ARENA || (next && !next.name && next.perm === '---p' && next.start === r.end && next.end - r.start === ARENA))
    if (arena) parts.arenas += r.rss
    else if (r.perm.includes('x')) parts.code += r.rss
    else parts[r.end - r.start < 1n << 20n ? 'maps < 1 MB' : 'maps ≥ 1 MB'] += r.rss
  })
  return Object.entries(parts).map(([k, kb]) => `${k} ${(kb / 1024).toFixed(0)}`).join(', ')
}
function webProcessOf(pid) {
  const children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split('\n').map(Number)
  const web = children.find((c) => readFileSync(`/proc/${c}/comm`, 'utf8').trim().startsWith('WebKitWebProces'))
  assert.ok(web, 'the web process is a child of the program')
  return web
}

/** A small planner a user would recognise: tasks over a few days, notes, a routine, undated tasks. */
async function seedDemo(s) {
  const ops = [
    { type: 'task.add', task: { title: 'Standup with the design team', scheduledDate: localDate(0), startTime: '09:30', endTime: '09:45' } },
    { type: 'task.add', task: { title: 'Review the quarterly report', scheduledDate: localDate(0), note: 'Pages 4–9 first' } },
    { type: 'task.add', task: { id: 'demo-dentist', title: 'Book the dentist', scheduledDate: localDate(0) } },
    { type: 'task.update', id: 'demo-dentist', patch: { status: 'done' } },
    { type: 'task.add', task: { title: 'Pick up the bike', scheduledDate: localDate(-1) } },
    { type: 'task.add', task: { title: 'Lunch with Mia', scheduledDate: localDate(1), startTime: '12:30' } },
    { type: 'task.add', task: { title: 'Send the invoice', scheduledDate: localDate(3) } },
    { type: 'task.add', task: { title: 'Plan the garden', scheduledDate: localDate(6), startTime: '17:00' } },
    { type: 'task.add', task: { title: 'Read “The Overstory”' } },
    { type: 'task.add', task: { title: 'Learn a few chords' } },
    { type: 'routine.add', routine: { title: 'Water the plants', cadence: 'daily' } },
    { type: 'routine.add', routine: { title: 'Weekly review', cadence: 'weekly', weekdayMask: 16, startTime: '16:00' } },
    { type: 'note.write', date: localDate(0), mode: 'append', markdown: '## Focus\n\n- Finish the report\n- Call the bank about the *card*\n' },
    { type: 'note.write', date: localDate(-1), mode: 'append', markdown: 'Quiet day. 下雨了。\n' },
    { type: 'note.write', date: localDate(2), mode: 'append', markdown: 'Bring the **tickets**.\n' },
  ]
  const r = await invoke(s, 'apply', { args: { ops, actor: 'user', label: 'Demo' } })
  assert.equal(r.ok, true, JSON.stringify(r))
  assert.ok(r.value.results.every((x) => x.ok), JSON.stringify(r.value.results))
}

export const journeys = [
  {
    // "call mom tomorrow 3pm" typed into the add row becomes tomorrow's task at 15:00.
    name: 'quick-add',
    async run({ desktop, shot }) {
      const s = await openPlanner(desktop)
      const today = localDate(0)
      const tomorrow = localDate(1)
      assert.equal(await shownDay(s), today)
      await s.click('.qy-addrow')
      await waitFor(() => s.execute(() => document.activeElement?.classList.contains('qy-addrow__field')), { what: 'the add field' })
      xtype(desktop, 'call mom tomorrow 3pm')
      xkey(desktop, 'Return')
      await waitFor(() => sqlite(desktop.dirs.db, "SELECT count(*) FROM tasks WHERE title = 'call mom'") === '1', { what: 'the row in the file' })
      assert.equal(
        sqlite(desktop.dirs.db, "SELECT scheduled_date || '|' || start_time || '|' || ifnull(end_time, '-') || '|' || status FROM tasks WHERE title = 'call mom'"),
        `${tomorrow}|15:00|-|todo`,
      )
      // The field is empty and ready for the next line; today's page does not list the task.
      assert.equal(await s.execute(() => document.querySelector('.qy-addrow__field')?.value), '')
      assert.equal(await s.execute(() => document.body.innerText.includes('call mom')), false)
      // Leave the field and step to tomorrow with the keyboard: the task is there, at 3 pm.
      xkey(desktop, 'Escape')
      await waitFor(() => s.execute(() => !document.querySelector('.qy-addrow__field')), { what: 'the add row to close' })
      xkey(desktop, 'Right')
      await waitFor(async () => (await shownDay(s)) === tomorrow, { what: "tomorrow's page" })
      const row = await waitFor(
        () =>
          s.execute((date) => {
            const r = [...document.querySelectorAll(`article.qy-day[data-date="${date}"] .qy-row[data-task-id]`)].find((x) =>
              x.querySelector('.qy-row__title')?.textContent === 'call mom',
            )
            return r ? { time: r.querySelector('.qy-row__time')?.textContent ?? '' } : null
          }, tomorrow),
        { what: "the task on tomorrow's page" },
      )
      assert.match(row.time, /^(3:00\s?PM|15:00)/, row.time)
      await shot(s, 'journey-quick-add')
    },
  },
  {
    // The user types in today's note while the assistant adds three tasks and appends to the
    // same note through quillary-mcp; nothing typed is lost, and the user can undo the tasks.
    name: 'assistant-and-user',
    async run({ desktop, mcp, shot }) {
      const { db, home } = desktop.dirs
      const today = localDate(0)
      const s = await openPlanner(desktop)
      const client = await assistant(mcp, db, home)
      try {
        await watcherReady(desktop, s)
        await recordToasts(s)
        await s.click(`article.qy-day[data-date="${today}"] .qy-note-view`)
        await waitFor(() => s.execute(() => !!document.activeElement?.closest('.qy-note-view .ProseMirror')), { what: 'the note editor' })
        const typed = 'Typed by me while the assistant works'
        const typing = xtypeLater(desktop, typed, 40)
        // The assistant works while the user is typing.
        await waitFor(() => s.execute(() => document.querySelector('.qy-note-view .ProseMirror')?.textContent.includes('Typed')), {
          interval: 10,
          what: 'the first words typed',
        })
        const titles = ['Call the plumber', 'Order printer ink', 'Reply to Jonas']
        await client.call('add_tasks', { tasks: titles.map((title) => ({ title, date: today })) })
        const addedAt = Date.now()
        await client.call('write_note', { date: today, mode: 'append', markdown: 'From the assistant: bring the receipts.' })
        const shown = () =>
          s.execute(
            (date, titles) => {
              const on = [...document.querySelectorAll(`article.qy-day[data-date="${date}"] .qy-row__title`)].map((e) => e.textContent)
              return titles.every((t) => on.includes(t))
            },
            today,
            titles,
          )
        await waitFor(shown, { timeout: 5000, what: "the assistant's tasks on today's page" })
        const rowsAfter = Date.now() - addedAt
        assert.ok(rowsAfter <= slow(1500), `the assistant's tasks appeared after ${rowsAfter} ms`)
        await typing

        // The editor and the file hold both texts; the user's words are whole.
        const editorText = () => s.execute(() => document.querySelector('.qy-note-view .ProseMirror')?.textContent ?? '')
        await waitFor(async () => {
          const t = await editorText()
          return t.includes(typed) && t.includes('From the assistant: bring the receipts.')
        }, { what: 'both texts in the editor' })
        await waitFor(() => {
          const md = sqlite(db, `SELECT content_md FROM notes WHERE date = '${today}'`)
          return md.includes(typed) && md.includes('From the assistant: bring the receipts.')
        }, { what: 'both texts in the file' })

        // Each of the assistant's changes is announced once, never twice.
        const toasts = await s.execute(() => window.__toasts)
        assert.ok(toasts.length >= 1 && toasts.length <= 2, JSON.stringify(toasts))
        assert.equal(new Set(toasts).size, toasts.length, JSON.stringify(toasts))
        assert.ok(toasts.every((t) => /CLAUDE/.test(t)), JSON.stringify(toasts))

        // Undo in the activity panel removes the tasks, for the page and for the assistant.
        const batch = sqlite(db, "SELECT DISTINCT batch_id FROM changes WHERE entity = 'task' AND actor LIKE 'agent:%'")
        assert.match(batch, /^\S+$/, 'one batch of tasks')
        xkey(desktop, 'Escape')
        xkey(desktop, 'ctrl+shift+a')
        const entry = `.qy-batch[data-batch-id="${batch}"]`
        await waitFor(() => s.execute((css) => document.querySelectorAll(css).length === 1, entry), { what: 'the batch in the activity panel' })
        await atRest(s, '.qy-activity')
        await shot(s, 'journey-assistant-activity')
        await s.click(`${entry} .qy-batch__undo`)
        await waitFor(() => s.execute((css) => !!document.querySelector(`${css}[data-undone]`), entry), { what: 'the batch marked undone' })
        await waitFor(async () => !(await s.execute(
          (date, titles) => [...document.querySelectorAll(`article.qy-day[data-date="${date}"] .qy-row__title`)].some((e) => titles.includes(e.textContent)),
          today,
          titles,
        )), { what: "the tasks to leave today's page" })
        assert.equal(sqlite(db, `SELECT count(*) FROM tasks WHERE title IN ('${titles.join("','")}') AND deleted_at IS NULL`), '0')
        const day = await client.call('get_day', { date: today })
        const listed = JSON.stringify(day)
        for (const t of titles) assert.ok(!listed.includes(t), `get_day still lists ${t}`)
        // The note keeps both texts.
        assert.ok(listed.includes(typed) && listed.includes('bring the receipts'), 'the note is untouched by the undo')
        assert.deepEqual(await pageErrors(s), [])
      } finally {
        await client.close()
      }
    },
  },
  {
    // The user edits a task while the assistant changes the same task through quillary-mcp. What
    // the user typed stays while the assistant's time moves the row to the schedule, and the
    // commit writes back only what the user changed: the assistant's note stands.
    name: 'editor-and-assistant',
    async run({ desktop, mcp, shot }) {
      const { db, home } = desktop.dirs
      const today = localDate(0)
      const s = await openPlanner(desktop)
      const seeded = await invoke(s, 'apply', {
        args: {
          ops: [
            { type: 'task.add', task: { id: 'ed-latin', title: 'Call the plumber', scheduledDate: today } },
            { type: 'task.add', task: { id: 'ed-chinese', title: '给银行打电话', scheduledDate: today } },
            { type: 'task.add', task: { id: 'ed-note', title: 'Order printer ink', scheduledDate: today } },
          ],
          actor: 'user',
          label: 'Seed',
        },
      })
      assert.equal(seeded.ok, true, JSON.stringify(seeded))
      await reloadPage(s)
      const fileRow = (id) => sqlite(db, `SELECT title || '|' || ifnull(start_time, '-') || '|' || note FROM tasks WHERE id = '${id}'`)
      /** Waits until the file holds `want` as the task's title, start time and note. */
      const fileHolds = (id, want) =>
        waitFor(() => fileRow(id) === want, { what: `"${want}" in the file` }).catch((err) => {
          throw new Error(`${err.message}; it holds "${fileRow(id)}"`)
        })
      const editorValues = () =>
        s.execute(() => {
          const row = document.querySelector('.qy-row[data-editing]')
          if (!row) return null
          const [title, note] = row.querySelectorAll('textarea')
          return { id: row.dataset.taskId, group: row.closest('.qy-day__group')?.className.match(/qy-day__group--(\w+)/)?.[1], title: title?.value, note: note?.value }
        })
      /** Opens the task's editor by a click on its title; the title field has the focus. */
      const openEditor = async (id) => {
        await waitFor(async () => {
          await s.click(`.qy-row[data-task-id="${id}"]:not([data-editing]) .qy-row__title`)
          return true
        }, { what: `a click on ${id}` })
        await waitFor(() => s.execute(() => document.activeElement?.classList.contains('qy-editor__title')), { what: `the editor of ${id}` })
      }
      /** Enter in the editor, until the editor has closed. */
      const commit = () => keyUntil(desktop, 'Return', () => s.execute(() => !document.querySelector('.qy-row[data-editing]')), 'the editor to close')

      const client = await assistant(mcp, db, home)
      try {
        await watcherReady(desktop, s)
        // 1. Typed at the end of the title, then the assistant gives the task a time.
        for (const [id, stored] of [['ed-latin', 'Call the plumber'], ['ed-chinese', '给银行打电话']]) {
          const typed = `${stored} before noon`
          await openEditor(id)
          await typeAtEnd(desktop, s, ' before noon')
          await client.call('update_tasks', { updates: [{ id, start_time: '17:00' }] })
          const moved = await waitFor(async () => {
            const v = await editorValues()
            return v?.group === 'schedule' ? v : null
          }, { what: `the editor of ${id} in the schedule` })
          assert.deepEqual(moved, { id, group: 'schedule', title: typed, note: '' })
          if (id === 'ed-chinese') await shot(s, 'journey-editor-moved')
          await commit()
          await fileHolds(id, `${typed}|17:00|`)
        }

        // 2. The title changed in the editor, the note set by the assistant meanwhile.
        await openEditor('ed-note')
        await typeOver(desktop, s, 'Order printer ink and paper')
        // The same batch finishes another task: once its row shows as done, the page holds the note.
        await client.call('update_tasks', { updates: [{ id: 'ed-note', note: 'The cartridge is the 305' }, { id: 'ed-latin', done: true }] })
        await waitFor(() => s.execute(() => !!document.querySelector('.qy-row[data-task-id="ed-latin"][data-done]')), { what: 'the batch on the page' })
        const shown = await editorValues()
        await commit()
        await fileHolds('ed-note', 'Order printer ink and paper|-|The cartridge is the 305')
        assert.deepEqual(shown, { id: 'ed-note', group: 'tasks', title: 'Order printer ink and paper', note: 'The cartridge is the 305' })
        assert.deepEqual(await pageErrors(s), [])
      } finally {
        await client.close()
      }
    },
  },
  {
    // Exports chosen from the File menu with the test build's scripted dialogs, compared with the
    // core's own export of the same file.
    name: 'exports',
    testBuild: true,
    prepare({ desktop }) {
      desktop.extraEnv.QUILLARY_TEST_DIALOGS = join(desktop.dirs.home, 'dialogs.json')
    },
    async run({ desktop }) {
      const { home, db } = desktop.dirs
      const answers = join(home, 'dialogs.json')
      const exports = join(home, 'exports')
      mkdirSync(exports)
      const s = await openPlanner(desktop)
      await seedDemo(s)

      const target = join(exports, 'planner.json')
      writeFileSync(answers, JSON.stringify({ save: target }))
      await chooseItem(desktop, s, FILE_MENU, 'data.exportJson')
      await waitFor(() => existsSync(target), { what: 'the JSON file' })
      const written = readFileSync(target, 'utf8')
      const core = coreExport(db, 'json')
      const stamp = /^ {2}"exportedAt": "\d{4}-\d\d-\d\d \d\d:\d\d:\d\d",$/m
      assert.match(written, stamp)
      assert.equal(written.replace(stamp, 'EXPORTED AT'), core.replace(stamp, 'EXPORTED AT') + '\n')
      assert.equal(JSON.parse(written).notes.length, 3)

      writeFileSync(answers, JSON.stringify({ folder: exports }))
      await chooseItem(desktop, s, FILE_MENU, 'data.exportMarkdown')
      const folder = join(exports, 'Quillary Export')
      await waitFor(() => existsSync(join(folder, 'unscheduled.md')), { what: 'the Markdown folder' })
      const files = readTree(folder)
      const expected = Object.fromEntries(JSON.parse(coreExport(db, 'markdown')).map((f) => [f.path, f.content]))
      assert.deepEqual(files, expected)
      // One file per day with a note, holding the note.
      for (const [date, text] of [[localDate(0), 'Call the bank about the *card*'], [localDate(-1), '下雨了'], [localDate(2), 'Bring the **tickets**']]) {
        const path = `days/${date.slice(0, 4)}/${date}.md`
        assert.ok(files[path]?.includes(text), `${path} holds its note`)
      }
      assert.deepEqual(await pageErrors(s), [])
    },
  },
  {
    // Day switches by keys and palette searches on a planner of 10,000 tasks: no error, no policy
    // report, and neither process keeps growing.
    //
    // Rounds of 250 switches (125, the searches, 125 more) and 100 searches, every round on days
    // and queries not seen before, so that a cache which keeps every day or every query grows
    // across the measured rounds. A few warm-up rounds fill the page's and the engine's caches to
    // their bounds; then the rounds that make up 500 switches and 200 searches are measured.
    //
    // Each reading is taken after a full collection of the page's script heap (the test build's
    // "shell:test.collect_garbage"), twice with a short pause: without it the web process's
    // resident memory after a round moves by 20-70 MB on its own, with where the engine's own
    // collections happen to fall, and one measured round passed or failed by chance.
    //
    // Painting: a machine without a GPU render node paints on the CPU (shell/painting.hpp); with
    // software GL the web process grows about 28 MB a round inside Mesa's texture storage.
    // QUILLARY_PAINTING=gl runs this journey on the GL path again. The web process joins the
    // accessibility bus even with NO_AT_BRIDGE=1; AT_SPI_BUS_ADDRESS=unix:path=/nonexistent keeps it
    // off (no difference to the figures). QUILLARY_STAYING_WARMUP sets the warm-up rounds (2), QUILLARY_STAYING_DUMP=<folder>
    // writes the web process's smaps after each reading and its resident memory every half second.
    // Keys the display server drops under load are sent again (the page's shown date and the
    // palette's field are checked after every burst).
    //
    // Style sheets: every style sheet added to the document, even for a moment, leaves about
    // 400 KB in the web process's malloc heap that no collection gives back (500 sheets added and
    // removed again grew it by 200 MB). The month calendar used to pop its leaving month out of the
    // flow with one on every month change, about 3-4 MB a round; the log counts the sheets added
    // while the journey runs. Without it the malloc heap stays at its starting size over every
    // round, and the two measured rounds added 4.4-8.5 MB (five runs under a load of 20-30; the
    // program 1.2-4.1 MB). What still moves is the engine's mappings of 1 MB and more: over five
    // measured rounds +1.0, -1.6, +4.2, +9.8, +4.4 MB (17.8 in all), so a slower growth there is
    // not ruled out.
    name: 'staying-power',
    testBuild: true,
    prepare({ desktop }) {
      const make = process.env.QUILLARY_MAKE_PLANNER
      assert.ok(make, 'set QUILLARY_MAKE_PLANNER to the planner maker')
      execFileSync(make, [desktop.dirs.db, '10000'])
      // Engine switches for looking into the web process (JSC_logGC=1, WEBKIT_DISABLE_COMPOSITING_MODE=1,
      // MALLOC_ARENA_MAX=2) reach the program.
      for (const [k, v] of Object.entries(process.env)) if (/^(JSC_|WEBKIT_|MALLOC_|GALLIUM_|LP_|MESA_|mesa_|LIBGL_|QUILLARY_PAINTING$|NO_AT_BRIDGE$|AT_SPI_BUS_ADDRESS$)/.test(k)) desktop.extraEnv[k] = v
    },
    async run({ desktop }) {
      const s = await openPlanner(desktop)
      const [program] = desktop.programPids()
      const web = webProcessOf(program)
      const switches = Number(process.env.QUILLARY_STAYING_SWITCHES ?? 500)
      const searches = Number(process.env.QUILLARY_STAYING_SEARCHES ?? 200)
      // QUILLARY_STAYING_ROUND=<switches>,<searches> changes a round (e.g. "250,0": switches only).
      const [DAYS_PER_ROUND, SEARCHES_PER_ROUND] = (process.env.QUILLARY_STAYING_ROUND ?? '250,100').split(',').map(Number)
      const roundsFor = (count, perRound) => (perRound > 0 ? Math.ceil(count / perRound) : 0)
      const measured = Math.max(1, roundsFor(switches, DAYS_PER_ROUND), roundsFor(searches, SEARCHES_PER_ROUND))
      const warmup = Number(process.env.QUILLARY_STAYING_WARMUP ?? 2)
      const LIMIT_MB = 20

      // Keys in runs of 25; the page catches up with each run before the next, and keys the display
      // server dropped are sent again (counted in the log).
      let offset = 0
      let resent = 0
      const stepAhead = async (count) => {
        resent += await stepDaysByKeys(desktop, s, offset, count, { restMs: 1500 })
        offset += count
      }
      // Searches in the open palette, ten to an opening: each a new query typed over the last.
      const searchRun = async (first, count) => {
        await keyUntil(desktop, 'ctrl+k', () => s.execute(() => document.activeElement?.classList.contains('qy-pal__input')), 'the palette')
        for (let i = first; i < first + count; i++) {
          // Four-digit numbers: each matches one task of the planner (titles "Task number N").
          const number = String(1000 + ((i * 379) % 9000))
          resent += await typeOver(desktop, s, `number ${number}`, { restMs: 300 })
          await waitFor(
            () => s.execute((n) => [...document.querySelectorAll('.qy-pal__entry[data-kind="task"]')].some((e) => e.textContent.includes(`number ${n}`)), number),
            { timeout: 15_000, interval: 20, what: `the result for ${number}` },
          )
        }
        await keyUntil(desktop, 'Escape', () => s.execute(() => !document.querySelector('.qy-pal-layer')), 'the palette to close')
      }
      await s.execute(() => {
        window.__qySheetsAdded = 0
        new MutationObserver((records) => {
          for (const r of records) for (const n of r.addedNodes) if (n.nodeName === 'STYLE' || n.nodeName === 'LINK') window.__qySheetsAdded++
        }).observe(document, { childList: true, subtree: true })
      })
      const page = async () => {
        const [nodes, pages, sheets] = await s.execute(() => [
          document.getElementsByTagName('*').length,
          document.querySelectorAll('article.qy-day').length,
          window.__qySheetsAdded,
        ])
        return `${nodes} elements, ${pages} day pages, ${sheets} style sheets added`
      }
      const mb = (kb) => (kb / 1024).toFixed(1)
      let phase = 'start'
      const dump = process.env.QUILLARY_STAYING_DUMP
      const sampler = dump
        ? setInterval(() => {
            try {
              writeFileSync(`${dump}/samples.txt`, `${Date.now()} ${phase} ${rssKb(web)} ${rssKb(web, 'RssAnon')}\n`, { flag: 'a' })
            } catch {}
          }, 500)
        : null
      let rounds = 0
      const round = async () => {
        const t = Date.now()
        const first = rounds * SEARCHES_PER_ROUND
        rounds++
        phase = 'ahead'
        await stepAhead(Math.floor(DAYS_PER_ROUND / 2))
        phase = 'search'
        for (let i = 0; i < SEARCHES_PER_ROUND; i += 10) await searchRun(first + i, 10)
        phase = 'ahead'
        await stepAhead(DAYS_PER_ROUND - Math.floor(DAYS_PER_ROUND / 2))
        console.log(`    round ${rounds}: ${DAYS_PER_ROUND} switches, ${SEARCHES_PER_ROUND} searches in ${((Date.now() - t) / 1000).toFixed(0)} s`)
      }
      // Resident memory of both processes after two full collections of the page's script heap,
      // each followed by a pause for the engine to give back what it freed.
      const settleMs = Number(process.env.QUILLARY_STAYING_SETTLE_MS ?? 1500)
      const reading = async (label) => {
        phase = 'collect'
        const plain = [rssKb(program), rssKb(web)]
        for (let i = 0; i < 2; i++) {
          assert.deepEqual(await invoke(s, 'shell:test.collect_garbage'), { ok: true, value: {} })
          await sleep(settleMs)
        }
        const now = [rssKb(program), rssKb(web)]
        console.log(`    ${label}: program ${mb(now[0])} MB, web process ${mb(now[1])} MB after collection ` +
          `(${mb(plain[1])} MB before; ${residentParts(web)}; anonymous: ${anonymousParts(web)}; ${await page()})`)
        if (dump) writeFileSync(`${dump}/smaps-${rounds}`, readFileSync(`/proc/${web}/smaps`, 'utf8'))
        phase = 'idle'
        return now
      }

      await reading('at start')
      for (let r = 0; r < warmup; r++) {
        await round()
        await reading(`after warm-up round ${rounds}`)
      }
      const before = await reading('before the measured rounds')
      for (let r = 0; r < measured; r++) {
        await round()
        if (r < measured - 1) await reading(`after measured round ${r + 1}`)
      }
      const after = await reading(`after ${measured} measured rounds (${measured * DAYS_PER_ROUND} switches, ${measured * SEARCHES_PER_ROUND} searches)`)
      if (sampler) clearInterval(sampler)
      const grew = after.map((kb, i) => (kb - before[i]) / 1024)
      console.log(`    across the measured rounds: program ${mb(before[0])} → ${mb(after[0])} MB (${grew[0].toFixed(1)}), ` +
        `web process ${mb(before[1])} → ${mb(after[1])} MB (${grew[1].toFixed(1)})`)
      console.log(`    keys dropped by the display server and sent again: ${resent}`)
      const probe = await s.execute(() => window.__qyProbe)
      assert.deepEqual(await pageErrors(s), [], 'no console error')
      assert.deepEqual(probe.violations, [], 'no content-security-policy report')
      assert.ok(grew[0] < LIMIT_MB, `the program grew by ${grew[0].toFixed(1)} MB`)
      assert.ok(grew[1] < LIMIT_MB, `the web process grew by ${grew[1].toFixed(1)} MB`)
    },
  },
  {
    // Each main view in the real window, light and dark (build/desktop-shots/view-*.png).
    name: 'views',
    async run({ desktop, shot }) {
      const s = await openPlanner(desktop)
      await seedDemo(s)
      for (const theme of ['light', 'dark']) {
        assert.equal((await invoke(s, 'settings_set', { args: { theme } })).ok, true)
        await reloadPage(s)
        await waitFor(() => s.execute((t) => document.documentElement.getAttribute('data-theme') === t, theme), { what: `the ${theme} theme` })
        await waitFor(() => s.execute(() => !!document.querySelector('.qy-note-view') && document.querySelectorAll('.qy-row[data-task-id]').length > 0), {
          what: "today's rows and note",
        })
        await s.click('.qy-page__numeral')
        await s.execute(() => document.fonts.ready)
        await atRest(s, '.qy-viewarea__page')
        await shot(s, `view-day-${theme}`)
        // The whole window as the user sees it: title bar, menu bar and page.
        if (process.env.QUILLARY_SHOTS_DIR) desktop.screenshotDisplay(join(process.env.QUILLARY_SHOTS_DIR, `window-day-${theme}.png`))
        for (const [key, view] of [['ctrl+2', 'upcoming'], ['ctrl+3', 'unscheduled'], ['ctrl+4', 'routines']]) {
          xkey(desktop, key)
          await waitFor(() => s.execute((v) => document.querySelector('.qy-viewarea')?.getAttribute('data-view') === v, view), { what: view })
          await atRest(s, '.qy-viewarea__page')
          await shot(s, `view-${view}-${theme}`)
        }
        xkey(desktop, 'ctrl+comma')
        await waitFor(() => s.execute(() => !!document.querySelector('.qy-settings')), { what: 'the settings' })
        await atRest(s, '.qy-viewarea__page')
        await shot(s, `view-settings-${theme}`)
        xkey(desktop, 'Escape')
        xkey(desktop, 'ctrl+1')
        await waitFor(() => s.execute(() => document.querySelector('.qy-viewarea')?.getAttribute('data-view') === 'day'), { what: 'the day page' })
        xkey(desktop, 'ctrl+k')
        await waitFor(() => s.execute(() => document.activeElement?.classList.contains('qy-pal__input')), { what: 'the palette' })
        xtype(desktop, 're')
        await waitFor(() => s.execute(() => !!document.querySelector('#qy-pal-list[data-answer="re"]')), { what: 'the palette\'s answer for "re"' })
        await atRest(s, '.qy-pal')
        await shot(s, `view-palette-${theme}`)
        xkey(desktop, 'Escape')
        await waitFor(() => s.execute(() => !document.querySelector('.qy-pal-layer')), { what: 'the palette to close' })
        xkey(desktop, 'ctrl+shift+a')
        await waitFor(() => s.execute(() => document.querySelectorAll('.qy-batch').length > 0), { what: 'the activity panel' })
        await atRest(s, '.qy-activity')
        await shot(s, `view-activity-${theme}`)
        xkey(desktop, 'ctrl+shift+a')
      }
      assert.deepEqual(await pageErrors(s), [])
      assert.deepEqual(await s.execute(() => window.__qyProbe.violations), [])
    },
  },
]
