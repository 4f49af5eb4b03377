// The window tests: the real program under a virtual display, driven through WebKitWebDriver.
// Each test gets a desktop of its own (fresh HOME, XDG folders and QUILLARY_DB).
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { createServer } from 'node:http'
import { featureTests } from './feature_tests.mjs'
import { menuJourneys } from './journeys_menu.mjs'
import { appendTodayNote, journeys, openPlanner } from './journeys.mjs'
import { drawsSince, repaintedPixels } from './repaints.mjs'
import { xkey } from './keys.mjs'
import { invoke, reloadPage, sleep, slow, sqlite, waitFor, waitForPage, watcherReady } from './harness.mjs'

const DARK_CANVAS = 'rgb(22, 22, 22)'

/** Records every "db-changed" event in the page as [payload, Date.now()]. */
async function recordDbChanges(session) {
  await session.executeAsync(async () => {
    window.__dbChanges = []
    await window.__QY_IPC__.listen('db-changed', (e) => window.__dbChanges.push([e.payload, Date.now()]))
  })
}
const dbChanges = (session) => session.execute(() => window.__dbChanges)

/** Waits for the next db-changed event after `count` recorded ones; answers [payload, ms after `since`]. */
async function nextDbChange(session, count, since, timeout = 3000) {
  const events = await waitFor(async () => {
    const e = await dbChanges(session)
    return e.length > count ? e : null
  }, { timeout, what: 'a db-changed event' })
  const [payload, at] = events[count]
  return [payload, at - since]
}

/**
 * One add_tasks call through quillary-mcp on the same planner file: `db`, or (null) the file it
 * finds itself in the environment `env`.
 */
function mcpAddTask(mcp, db, title, date, env = process.env) {
  return new Promise((resolve, reject) => {
    const child = spawn(mcp, db === null ? [] : ['--db', db], { env, stdio: ['pipe', 'pipe', 'pipe'] })
    let out = ''
    child.stdout.on('data', (d) => {
      out += d
      const answer = out.split('\n').find((l) => l.includes('"id":2'))
      if (answer) {
        child.stdin.end()
        resolve(JSON.parse(answer))
      }
    })
    child.on('error', reject)
    const send = (m) => child.stdin.write(JSON.stringify(m) + '\n')
    send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'window-test', version: '1' } } })
    send({ jsonrpc: '2.0', method: 'notifications/initialized' })
    send({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'add_tasks', arguments: { tasks: [{ title, date }] } } })
  })
}

const localToday = () => {
  const d = new Date()
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
}

export const tests = [
  {
    name: 'page',
    async run({ desktop, shot }) {
      const s = await desktop.open()
      assert.equal(await s.url(), 'quillary://localhost/')
      assert.equal(await s.title(), 'Quillary')
      await waitFor(() => s.execute(() => document.body.innerText.trim().length > 0), { what: 'text on the page' })
      const probe = await s.execute(() => window.__qyProbe)
      assert.deepEqual(probe.violations, [], 'no content-security-policy violation while the page boots')
      // The policy refuses string evaluation, and the probe sees that refusal.
      assert.equal(await s.execute(() => { try { eval('1 + 1'); return 'ran' } catch (e) { return e.name } }), 'EvalError')
      assert.equal(await s.execute(() => { try { new Function('return 1')(); return 'ran' } catch (e) { return e.name } }), 'EvalError')
      const after = await s.execute(() => window.__qyProbe.violations)
      assert.ok(after.length >= 1 && after.every((v) => v.startsWith('script-src')), JSON.stringify(after))
      // The page's files came from the program; the in-browser planner's chunk never did.
      const requests = readFileSync(desktop.dirs.requestLog, 'utf8').trim().split('\n')
      assert.ok(requests.some((p) => /^\/assets\/index-.*\.js$/.test(p)), requests.join(' '))
      assert.deepEqual(requests.filter((p) => /mock/.test(p)), [])
      // Each file once: what the page preloads (its fonts, its entry's modules) is taken from the
      // engine's memory cache when used, not asked for again.
      assert.deepEqual(requests.filter((p, i) => requests.indexOf(p) !== i), [], requests.join(' '))
      await shot(s, 'page')
    },
  },
  {
    name: 'apply',
    async run({ desktop }) {
      const s = await desktop.open()
      const today = await s.execute(localToday)
      const r = await invoke(s, 'apply', {
        args: { ops: [{ type: 'task.add', task: { title: 'Water the plants', scheduledDate: today } }], actor: 'user', label: 'Added 1 task' },
      })
      assert.equal(r.ok, true, JSON.stringify(r))
      const id = r.value.results[0].id
      assert.equal(sqlite(desktop.dirs.db, `SELECT title || '|' || scheduled_date FROM tasks WHERE id = '${id}'`), `Water the plants|${today}`)
      const day = await invoke(s, 'day_get', { args: { date: today } })
      assert.ok(day.value.tasks.some((t) => t.id === id))
    },
  },
  {
    name: 'external-changes',
    async run({ desktop, mcp, shot }) {
      const s = await desktop.open()
      await watcherReady(desktop, s)
      await recordDbChanges(s)
      // Another process: quillary-mcp.
      // Timed from quillary-mcp's answer, sent once the write is in the file: the start of its
      // process is not the watcher's time.
      const answer = await mcpAddTask(mcp, desktop.dirs.db, 'From the assistant', await s.execute(localToday))
      let start = Date.now()
      assert.equal(answer.result?.isError ?? false, false, JSON.stringify(answer))
      const [v1, t1] = await nextDbChange(s, 0, start)
      assert.equal(typeof v1, 'number')
      assert.ok(t1 <= slow(1500), `the assistant's write arrived after ${t1} ms`)
      // The page reloads what it shows.
      await waitFor(() => s.execute(() => document.body.innerText.includes('From the assistant')), {
        what: "the assistant's task on today's page",
      })
      await shot(s, 'external-change')
      // Another process: sqlite3.
      sqlite(desktop.dirs.db, "UPDATE tasks SET title = 'Renamed outside' WHERE title = 'From the assistant'")
      start = Date.now()
      const [v2, t2] = await nextDbChange(s, 1, start)
      assert.equal(typeof v2, 'number')
      assert.notEqual(v2, v1)
      assert.ok(t2 <= slow(1500), `sqlite3's write arrived after ${t2} ms`)
      // The program's own writes: no event for 3 seconds (the watcher reads the file once a second;
      // longer on a slow machine, where it may read later).
      const r = await invoke(s, 'apply', { args: { ops: [{ type: 'task.add', task: { title: 'Mine' } }] } })
      assert.equal(r.ok, true)
      await invoke(s, 'settings_set', { args: { weekStart: 7 } })
      await sleep(slow(3000))
      assert.equal((await dbChanges(s)).length, 2, JSON.stringify(await dbChanges(s)))
    },
  },
  {
    name: 'minimized',
    async run({ desktop }) {
      const s = await desktop.open()
      await watcherReady(desktop, s)
      await recordDbChanges(s)
      const win = desktop.mainWindowId()
      desktop.x('xdotool', ['windowminimize', '--sync', win])
      // The program has taken the minimize in: its web view is hidden.
      await waitFor(() => s.execute(() => document.visibilityState === 'hidden'), { what: 'the page hidden' })
      sqlite(desktop.dirs.db, "INSERT INTO meta(key, value) VALUES ('window-test', 'while minimized')")
      // Two of the watcher's readings at least (once a second; later on a slow machine).
      await sleep(slow(2500))
      assert.deepEqual(await dbChanges(s), [], 'no event while minimized')
      const restored = Date.now()
      desktop.x('xdotool', ['windowactivate', '--sync', win])
      const [v, t] = await nextDbChange(s, 0, restored)
      assert.equal(typeof v, 'number')
      assert.ok(t <= slow(1500), `the change arrived ${t} ms after restoring`)
    },
  },
  {
    name: 'first-frame',
    async run({ desktop, shot }) {
      let s = await desktop.open()
      const set = await invoke(s, 'settings_set', { args: { theme: 'dark', locale: 'zh-Hans' } })
      assert.equal(set.ok, true)
      // The page mirrors the settings it loads; a reload lets it load the new ones.
      await reloadPage(s)
      await waitFor(async () => {
        const mirror = await s.execute(() => localStorage.getItem('quillary:settings'))
        return mirror && JSON.parse(mirror).theme === 'dark' && JSON.parse(mirror).locale === 'zh-Hans'
      }, { what: 'the local settings mirror' })
      await desktop.close(s)
      // A new start: the first frame is already dark and Chinese.
      s = await desktop.open()
      const first = await s.execute(() => window.__qyProbe.firstFrame)
      assert.equal(first.theme, 'dark', JSON.stringify(first))
      assert.equal(first.lang, 'zh-Hans')
      assert.equal(first.background, DARK_CANVAS)
      assert.doesNotMatch(first.text, /[A-Za-z]/, 'no English text on the first frame')
      await waitFor(() => s.execute(() => /[\u4e00-\u9fff]/.test(document.body.innerText)), { what: 'Chinese text' })
      await shot(s, 'first-frame-dark-chinese')
    },
  },
  {
    name: 'navigation',
    async run({ desktop }) {
      const asked = []
      const server = createServer((req, res) => {
        asked.push(req.url)
        res.end('<p>outside</p>')
      })
      await new Promise((r) => server.listen(0, '127.0.0.1', r))
      const outside = `http://127.0.0.1:${server.address().port}`
      try {
        const s = await desktop.open()
        await s.execute(() => {
          window.__marker = 'still here'
        })
        await s.execute((u) => location.assign(u + '/assigned'), outside)
        await s.execute((u) => window.open(u + '/opened'), outside)
        await s.execute((u) => {
          const a = document.createElement('a')
          a.href = u + '/clicked'
          a.target = '_blank'
          document.body.appendChild(a)
          a.click()
        }, outside)
        await s.execute((u) => {
          const f = document.createElement('iframe')
          document.body.appendChild(f)
          f.contentWindow.location.href = u + '/framed'
          const g = document.createElement('iframe')
          g.src = u + '/framed-src'
          document.body.appendChild(g)
        }, outside)
        // Time for any of them to go somewhere (longer on a slow machine).
        await sleep(slow(1500))
        assert.equal(await s.url(), 'quillary://localhost/')
        assert.equal(await s.execute(() => window.__marker), 'still here')
        assert.equal((await s.windowHandles()).length, 1)
        assert.deepEqual(asked, [], 'the outside server was never asked')
        // Navigation inside the app's origin still works, and the bridge answers there.
        await s.execute(() => location.assign('/settings'))
        await waitFor(async () => (await s.url()) === 'quillary://localhost/settings', { what: 'the in-app navigation' })
        await waitForPage(s)
        assert.equal((await invoke(s, 'app_info')).ok, true)
      } finally {
        server.close()
      }
    },
  },
  {
    name: 'window-state',
    async run({ desktop }) {
      // The window's own size: the menu bar above the page takes a part of its height.
      const inner = async () => {
        const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(desktop.x('xdotool', ['getwindowgeometry', desktop.mainWindowId()]))
        return [Number(w), Number(h)]
      }
      let s = await desktop.open()
      // The window never becomes smaller than 760 x 520: asked for less, it takes the least it can.
      const opened = (await inner(s)).join('x')
      desktop.x('xdotool', ['windowsize', desktop.mainWindowId(), '300', '200'])
      await waitFor(async () => (await inner(s)).join('x') !== opened, { what: 'the resize to take effect' })
      const [w, h] = await inner(s)
      assert.ok(w >= 760 && h >= 520, `shrunk to ${w} x ${h}`)
      desktop.x('xdotool', ['windowsize', '--sync', desktop.mainWindowId(), '900', '600'])
      await waitFor(async () => (await inner(s))[0] === 900, { what: 'the resize' })
      await desktop.close(s)
      s = await desktop.open()
      assert.deepEqual(await inner(s), [900, 600], 'the size comes back after a restart')
      // Maximized through the title-bar command (GTK's default: toggle maximize).
      assert.equal((await invoke(s, 'titlebar_double_click')).ok, true)
      await waitFor(async () => (await inner(s))[0] > 1000, { what: 'maximizing' })
      await desktop.close(s)
      const saved = JSON.parse(readFileSync(`${desktop.dirs.config}/com.vorn.quillary/.window-state.json`, 'utf8'))
      assert.equal(saved.main.maximized, true)
      assert.equal(saved.main.width, 900, 'the normal size is kept while maximized')
      s = await desktop.open()
      await waitFor(async () => (await inner(s))[0] === 1280, { what: 'the maximized window after a restart' })
      assert.equal((await invoke(s, 'titlebar_double_click')).ok, true)
      await waitFor(async () => (await inner(s))[0] === 900, { what: 'unmaximizing to the saved size' })
    },
  },
  {
    name: 'bad-inputs',
    async run({ desktop }) {
      const s = await desktop.open()
      const cases = [
        ['Day_Get', {}, 'Command Day_Get not found'],
        ['open_link', {}, 'invalid args `url` for command `open_link`: command open_link missing required key url'],
        ['open_link', { url: 5 }, 'invalid args `url` for command `open_link`: invalid type: integer `5`, expected a string'],
        ['open_link', { url: 'javascript:alert(1)' }, 'not a web or mail link: javascript:alert(1)'],
        ['shell:dialog.save', {}, 'shell command not allowed: shell:dialog.save'],
      ]
      for (const [command, payload, text] of cases) {
        const r = await invoke(s, command, payload)
        assert.deepEqual(r, { ok: false, error: text }, command)
      }
      // A byte payload, sent as the page would send one.
      const bytes = await s.executeAsync(() => window.__QY_IPC__.invoke('reveal_path', new TextEncoder().encode('/etc/passwd')))
      assert.deepEqual(bytes, { ok: false, error: 'command reveal_path expected a value for key path but the IPC call used a bytes payload' })
      // The core's refusals keep their record and code.
      assert.deepEqual(await invoke(s, 'day_get', {}), { ok: false, error: { code: 'invalid_args', message: 'missing field `date`' } })
      // A capitalised web scheme passes and reaches the desktop's link handler unchanged.
      assert.deepEqual(await invoke(s, 'open_link', { url: 'HTTPS://example.org/x' }), { ok: true, value: null })
      await waitFor(() => existsSync(desktop.dirs.openedLinks) && readFileSync(desktop.dirs.openedLinks, 'utf8').includes('HTTPS://example.org/x'), {
        what: 'the link handler',
      })
    },
  },
  {
    // The bridge answers a frame by the frame's own origin. A sandboxed frame (origin "null")
    // inside the app's page reaches no message channel of its own, and its bridge calls are
    // refused; a frame of the app's own origin is the app.
    name: 'bridge-frames',
    async run({ desktop }) {
      const s = await desktop.open()
      const cases = [
        { id: 'sandboxed', sandbox: 'allow-scripts', origin: 'null', answer: { ok: false, error: 'not allowed from null' } },
        { id: 'same-origin', sandbox: null, origin: 'quillary://localhost', answer: { ok: true } },
      ]
      await s.execute((cases) => {
        for (const c of cases) {
          const frame = document.createElement('iframe')
          frame.id = c.id
          if (c.sandbox !== null) frame.setAttribute('sandbox', c.sandbox)
          frame.srcdoc = '<p>a frame</p>'
          document.body.appendChild(frame)
        }
      }, cases)
      for (const c of cases) {
        // The frame's index among the page's frames (wrapped: 0 is an answer too).
        const [index] = await waitFor(
          () =>
            s.execute((id) => {
              const frame = document.getElementById(id)
              const index = [...Array(window.frames.length).keys()].find((i) => window.frames[i] === frame.contentWindow)
              return index === undefined ? null : [index]
            }, c.id),
          { what: `the frame ${c.id}` },
        )
        await s.switchToFrame(index)
        await waitFor(() => s.execute(() => document.readyState === 'complete' && location.href === 'about:srcdoc'), {
          what: `the document of the frame ${c.id}`,
        })
        assert.equal(await s.execute(() => String(self.origin)), c.origin)
        // The program's message channel is nowhere in reach of the frame's scripts.
        const raw = await s.executeAsync(() => {
          const channel = window.webkit?.messageHandlers?.qy
          return channel ? channel.postMessage({ cmd: 'app_info' }).then((answer) => ['answered', answer]) : ['no channel']
        })
        assert.deepEqual(raw, { ok: true, value: ['no channel'] }, c.id)
        const bridged = await invoke(s, 'app_info')
        if (c.answer.ok) assert.equal(bridged.ok, true, JSON.stringify(bridged))
        else assert.deepEqual(bridged, c.answer, c.id)
        await s.switchToFrame(null)
      }
      assert.equal((await invoke(s, 'app_info')).ok, true, 'the page itself is still answered')
    },
  },
  {
    // Every call is answered, however deeply its message nests; nothing of it runs.
    name: 'bridge-deep-messages',
    async run({ desktop }) {
      const s = await desktop.open()
      for (const depth of [20_000, 40_000, 100_000]) {
        const r = await s.executeAsync((depth) => {
          let deep = 1
          for (let i = 0; i < depth; i++) deep = [deep]
          return window.__QY_IPC__.invoke('settings_set', { args: { theme: 'dark', deep } })
        }, depth)
        assert.equal(r.ok, false, `${depth} levels`)
        assert.equal(typeof r.error, 'string', `${depth} levels: ${JSON.stringify(r.error)}`)
      }
      const settings = await invoke(s, 'settings_get')
      assert.equal(settings.value.theme, 'system', 'no refused call changed the settings')
    },
  },
  {
    // Claude Desktop's configuration path made a named pipe: the probe answers at once with its
    // flags false, the edits name the file, the other commands go on, and the program still ends
    // on SIGTERM.
    name: 'claude-config-pipe',
    prepare({ desktop }) {
      mkdirSync(join(desktop.dirs.config, 'Claude'), { recursive: true })
      execFileSync('mkfifo', [join(desktop.dirs.config, 'Claude', 'claude_desktop_config.json')])
    },
    async run({ desktop }) {
      const config = join(desktop.dirs.config, 'Claude', 'claude_desktop_config.json')
      const s = await desktop.open()
      // More calls than the program has workers.
      for (let i = 0; i < 6; i++) {
        const status = await invoke(s, 'claude_status')
        assert.equal(status.ok, true, JSON.stringify(status))
        assert.equal(status.value.desktopConfigPath, config)
        assert.deepEqual([status.value.desktopConfigExists, status.value.desktopConnected, status.value.desktopAppFound], [false, false, true])
      }
      for (const command of ['claude_install_desktop', 'claude_remove_desktop']) {
        assert.deepEqual(await invoke(s, command), {
          ok: false,
          error: { code: 'io', message: `cannot read ${config}: not a regular file` },
        })
      }
      assert.ok(statSync(config).isFIFO(), 'the pipe is left as it was')
      assert.equal((await invoke(s, 'day_get', { args: { date: await s.execute(localToday) } })).ok, true)
      const [pid] = desktop.programPids()
      assert.ok(pid, 'the program is running')
      process.kill(pid, 'SIGTERM')
      await waitFor(() => !desktop.programPids().includes(pid), { timeout: 20_000, what: 'the program to end on SIGTERM' })
    },
  },
  {
    // The planner's default place, found by both programs: the XDG data folder.
    name: 'default-planner-path',
    prepare({ desktop }) {
      desktop.extraEnv.QUILLARY_DB = ' ' // blank: the default location
    },
    async run({ desktop, mcp }) {
      const s = await desktop.open()
      const db = join(desktop.dirs.data, 'com.vorn.quillary', 'quillary.db')
      assert.equal((await invoke(s, 'app_info')).value.dbPath, db)
      assert.ok(existsSync(db))
      const today = await s.execute(localToday)
      const env = { PATH: process.env.PATH, HOME: desktop.dirs.home, XDG_DATA_HOME: desktop.dirs.data }
      const answer = await mcpAddTask(mcp, null, 'Found by both', today, env)
      assert.equal(answer.result?.isError ?? false, false, JSON.stringify(answer))
      const day = await invoke(s, 'day_get', { args: { date: today } })
      assert.ok(day.value.tasks.some((t) => t.title === 'Found by both'), JSON.stringify(day.value.tasks))
    },
  },
  {
    // A key typed into a long note repaints about the line it changes, not the window: without GPU
    // compositing every repainted pixel is drawn on the page's own thread, and a repaint of the
    // whole main column made each key in a 100 KB note several times slower.
    name: 'note-keystroke-repaint',
    prepare({ desktop }) {
      desktop.extraEnv.QUILLARY_TRACE_REPAINTS = join(desktop.dirs.home, 'repaints')
    },
    async run({ desktop }) {
      const trace = desktop.extraEnv.QUILLARY_TRACE_REPAINTS
      const s = await openPlanner(desktop)
      let md = ''
      for (let i = 0; md.length < 30_000; i++) md += `## Entry ${i}\n\nA paragraph about the day, number ${i}.\n\n- first point ${i}\n- second point\n\n`
      await appendTodayNote(s, md)
      // A press on the note mounts its editor, which takes the focus (pressed again until then: the
      // note may still be swapped for its editor when the first press comes).
      await waitFor(async () => {
        await s.click('.qy-note-view')
        return s.execute(() => !!document.activeElement?.closest('.qy-note-view .ProseMirror'))
      }, { what: 'the note editor' })
      const view = await s.execute(() => [window.innerWidth, window.innerHeight])
      const large = (draw) => repaintedPixels(draw) >= 0.25 * view[0] * view[1]
      const traceSize = () => statSync(trace).size
      // To the end of the note: the caret in its last block, the scroll there drawn (a draw of most
      // of the window), and then the page back to small draws (the caret, the scroll bar).
      const beforeEnd = traceSize()
      xkey(desktop, 'ctrl+End')
      await waitFor(
        () =>
          s.execute(() => {
            const last = document.querySelector('.qy-note-view .ProseMirror')?.lastElementChild
            const caret = getSelection()
            return !!last && caret.rangeCount > 0 && last.contains(caret.focusNode)
          }),
        { what: 'the caret at the end of the note' },
      )
      await waitFor(() => {
        const draws = drawsSince(trace, beforeEnd)
        const scroll = draws.findIndex(large)
        return scroll >= 0 && draws.slice(scroll + 1).some((d) => !large(d))
      }, { what: 'the scroll to the end of the note drawn' })
      const lastBlock = () => s.execute(() => document.querySelector('.qy-note-view .ProseMirror').lastElementChild.textContent)
      const from = traceSize()
      for (let i = 1; i <= 4; i++) {
        const before = traceSize()
        xkey(desktop, 'x')
        await waitFor(async () => (await lastBlock()).endsWith('x'.repeat(i)), { what: `key ${i} in the note` })
        // The window has drawn since the key.
        await waitFor(() => traceSize() > before, { what: `a draw after key ${i}` })
      }
      const draws = drawsSince(trace, from)
      assert.ok(draws.length > 0, 'the keys were painted')
      const largest = Math.max(...draws.map(repaintedPixels))
      assert.ok(largest < 0.25 * view[0] * view[1], `a key repainted ${largest} of ${view[0] * view[1]} pixels:\n${draws.join('\n')}`)
    },
  },
  ...featureTests,
  ...menuJourneys,
  ...journeys,
]
