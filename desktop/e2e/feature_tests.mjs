// Window tests of the feature commands that need the real program: the system's file dialogs and
// the scripted ones of the test build, revealing in the file manager, the assistant connection,
// the support prompt, the updater against a loopback HTTPS server, and relaunch.
//
// Tests marked `testBuild` run the program's test build (QUILLARY_TEST_BIN): dialogs answered from
// a file, another `plugins` configuration, the updater's test certificate authority and host
// mapping, and a pid file that records "{pid} start|page|exit {status}".
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import {
  cpSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  realpathSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs'
import { dirname, join } from 'node:path'
import { createInterface } from 'node:readline'
import { TESTDATA, invoke, sleep, slow, waitFor, waitForPage, writeFile } from './harness.mjs'
import { decodePng, desktopEntryKeys } from '../install/reading.mjs'
import { openPlanner } from './journeys.mjs'

const PYTHON = '/usr/bin/python3' // Debian's, which has python3-dbus and python3-gi
const UPDATE_HOST = 'updates.quillary.test'

const localToday = () => {
  const d = new Date()
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
}
const utcDay = (offsetDays = 0) => new Date(Date.now() + offsetDays * 86_400_000).toISOString().slice(0, 10)

/** A file:// URI as the program makes it: every byte outside [A-Za-z0-9-._~/] percent-encoded. */
function fileUri(path) {
  let out = 'file://'
  for (const b of Buffer.from(path)) {
    const c = String.fromCharCode(b)
    out += /[A-Za-z0-9\-._~/]/.test(c) ? c : `%${b.toString(16).toUpperCase().padStart(2, '0')}`
  }
  return out
}

const linesOf = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [])

/** The test build's pid file as [{pid, event}]. */
const pidEvents = (file) =>
  linesOf(file).map((l) => {
    const [pid, ...rest] = l.split(' ')
    return { pid: Number(pid), event: rest.join(' ') }
  })

/** Starts a command in the page without waiting for it; `answerOf` waits for its answer. */
async function begin(session, command, payload) {
  return session.execute(
    (command, payload) => {
      window.__answers ??= {}
      const key = `${command}-${Object.keys(window.__answers).length}`
      window.__answers[key] = null
      const call = payload === null ? window.__QY_IPC__.invoke(command) : window.__QY_IPC__.invoke(command, payload)
      call.then(
        (value) => (window.__answers[key] = { ok: true, value }),
        (error) => (window.__answers[key] = { ok: false, error }),
      )
      return key
    },
    command,
    payload ?? null,
  )
}
const answerOf = (session, key, timeout = 20_000) =>
  waitFor(() => session.execute((key) => window.__answers[key], key), { timeout, what: `the answer of ${key}` })

const activeWindow = (desktop) => desktop.x('xdotool', ['getactivewindow']).trim()
const xkey = (desktop, ...keys) => desktop.x('xdotool', ['key', '--clearmodifiers', ...keys])
const xtype = (desktop, text) => desktop.x('xdotool', ['type', '--delay', '5', text])

/** Whether a process is still running (a zombie counts as ended). */
function running(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0] !== 'Z'
  } catch {
    return false
  }
}

/** Starts the stand-in file manager on the session bus; it logs every ShowItems URI. */
function startFileManager(desktop, log) {
  return desktop.spawnHelper(PYTHON, [join(TESTDATA, 'fake_file_manager.py'), log], { readyLine: 'ready' })
}

/** One initialize exchange with an assistant server started as `command args`; answers the response. */
function initializeServer(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'ignore'] })
    const timer = setTimeout(() => {
      child.kill('SIGKILL')
      reject(new Error('the server did not answer initialize'))
    }, slow(15_000))
    createInterface({ input: child.stdout }).on('line', (line) => {
      const message = JSON.parse(line)
      if (message.id !== 1) return
      clearTimeout(timer)
      child.stdin.end()
      resolve(message)
    })
    child.on('error', reject)
    child.stdin.write(
      JSON.stringify({
        jsonrpc: '2.0',
        id: 1,
        method: 'initialize',
        params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'Claude Desktop', version: '1' } },
      }) + '\n',
    )
  })
}

/** A certificate authority and a server certificate for UPDATE_HOST, made with openssl. */
function makeCertificates(dir) {
  mkdirSync(dir, { recursive: true })
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' })
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']
  writeFileSync(join(dir, 'ext.cnf'), `subjectAltName=DNS:${UPDATE_HOST}\nextendedKeyUsage=serverAuth\n`)
  ssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Quillary Test CA')
  ssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${UPDATE_HOST}`)
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem',
    '-days', '2', '-extfile', 'ext.cnf')
  return { ca: join(dir, 'ca.pem'), cert: join(dir, 'server.pem'), key: join(dir, 'server.key') }
}

/** The loopback HTTPS server serving `root`; answers its port. Ended with the desktop. */
function startHttpsServer(desktop, tls, root) {
  const child = spawn(PYTHON, [join(TESTDATA, 'https_server.py'), tls.cert, tls.key, root], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  desktop.helpers.push(child)
  return new Promise((resolve, reject) => {
    child.on('error', reject)
    child.on('exit', (code) => reject(new Error(`the HTTPS server ended (${code})`)))
    createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line)))
  })
}

export const featureTests = [
  {
    // The planner's file is opened apart while the page loads; a command the page sends before it
    // is open waits and is answered from it, and no command reaches the program's commands first.
    name: 'commands-before-the-planner-is-open',
    testBuild: true,
    prepare({ desktop }) {
      desktop.extraEnv.QUILLARY_TEST_PID_FILE = join(desktop.dirs.home, 'pids')
      // Long enough for the page to load first even on a busy machine (the test build takes a
      // minute at most).
      desktop.extraEnv.QUILLARY_TEST_PREPARE_DELAY_MS = String(Math.min(60_000, slow(8000)))
    },
    async run({ desktop }) {
      const pids = join(desktop.dirs.home, 'pids')
      const s = await desktop.open({ ready: false })
      await waitFor(() => s.execute(() => document.readyState !== 'loading' && !!window.__QY_IPC__), {
        timeout: 20_000,
        what: 'the page and its bridge',
      })
      assert.deepEqual(pidEvents(pids).map((e) => e.event), [], 'the planner is not open yet')
      const today = localToday()
      const early = await Promise.all([
        invoke(s, 'day_get', { args: { date: today } }),
        invoke(s, 'settings_get'),
      ])
      for (const r of early) assert.equal(r.ok, true, JSON.stringify(r))
      assert.equal(early[0].value.date, today)
      assert.deepEqual(pidEvents(pids).map((e) => e.event).slice(0, 2), ['start', 'page'], linesOf(pids).join(' | '))
      // The page's own first commands waited the same way: it boots as usual.
      await waitForPage(s)
      const added = await invoke(s, 'apply', {
        args: { ops: [{ type: 'task.add', task: { title: 'After a slow open', scheduledDate: today } }], actor: 'user', label: 'Added 1 task' },
      })
      assert.equal(added.ok, true, JSON.stringify(added))
      const probe = await s.execute(() => window.__qyProbe)
      assert.deepEqual(probe.errors ?? [], [], 'no error in the page')
    },
  },
  {
    // The system's own dialogs (GTK's chooser under Xvfb), driven with the keyboard.
    name: 'system-dialogs',
    testBuild: true,
    prepare({ desktop }) {
      desktop.extraEnv.QUILLARY_TEST_PID_FILE = join(desktop.dirs.home, 'pids')
    },
    async run({ desktop }) {
      const { home } = desktop.dirs
      const pids = join(home, 'pids')
      const exports = join(home, 'exports')
      mkdirSync(exports)
      const s = await desktop.open()
      const main = activeWindow(desktop)
      const dialogShown = () => waitFor(() => activeWindow(desktop) !== main, { what: 'the dialog' })

      // Save: the dialog proposes the file name; a typed path is answered and written.
      let key = await begin(s, 'export_json_to_file')
      await dialogShown()
      if (process.env.QUILLARY_SHOTS_DIR) {
        // The dialog's first frame (a window of another toolkit process: nothing to ask).
        await sleep(slow(300))
        desktop.screenshotDisplay(join(process.env.QUILLARY_SHOTS_DIR, 'system-save-dialog.png'))
      }
      // The window keeps serving the page while the dialog waits for the user.
      assert.equal((await invoke(s, 'app_info')).ok, true)
      assert.equal((await invoke(s, 'settings_get')).ok, true)
      const target = join(exports, 'chosen.json')
      xkey(desktop, 'ctrl+a')
      xtype(desktop, target)
      xkey(desktop, 'Return')
      assert.deepEqual(await answerOf(s, key), { ok: true, value: target })
      assert.equal(JSON.parse(readFileSync(target, 'utf8')).app, 'Quillary')

      // Escape cancels: null, nothing written.
      key = await begin(s, 'export_json_to_file')
      await dialogShown()
      xkey(desktop, 'Escape')
      assert.deepEqual(await answerOf(s, key), { ok: true, value: null })
      assert.deepEqual(readdirSync(exports), ['chosen.json'])

      // The folder dialog: go home, type the folder, open it, choose it.
      key = await begin(s, 'export_markdown_to_folder')
      await dialogShown()
      // The chooser tells nothing of its state: each step gets its time, longer on a slow machine.
      xkey(desktop, 'alt+Home')
      await sleep(slow(300))
      xkey(desktop, 'ctrl+l')
      await sleep(slow(300))
      xtype(desktop, `${exports}/`)
      await sleep(slow(300))
      xkey(desktop, 'End')
      xkey(desktop, 'Return')
      assert.deepEqual(await answerOf(s, key), { ok: true, value: join(exports, 'Quillary Export') })
      assert.ok(readdirSync(join(exports, 'Quillary Export')).includes('routines.md'))

      // Ending the program while a dialog is open: the waiting command is released and the
      // program exits normally.
      key = await begin(s, 'export_json_to_file')
      await dialogShown()
      const pid = pidEvents(pids).find((e) => e.event === 'start').pid
      process.kill(pid, 'SIGTERM')
      await waitFor(() => pidEvents(pids).some((e) => e.pid === pid && e.event.startsWith('exit')), {
        timeout: 15_000,
        what: 'the program to end',
      })
      assert.ok(pidEvents(pids).some((e) => e.pid === pid && e.event === 'exit 0'), linesOf(pids).join(' | '))
    },
  },
  {
    name: 'scripted-exports',
    testBuild: true,
    prepare({ desktop }) {
      desktop.extraEnv.QUILLARY_TEST_DIALOGS = join(desktop.dirs.home, 'dialogs.json')
    },
    async run({ desktop }) {
      const { home } = desktop.dirs
      const answers = join(home, 'dialogs.json')
      const exports = join(home, 'exports')
      mkdirSync(exports)
      const s = await desktop.open()
      const today = await s.execute(localToday)
      const added = await invoke(s, 'apply', { args: { ops: [{ type: 'task.add', task: { title: 'Someday' } }] } })
      assert.equal(added.ok, true)

      const target = join(exports, 'plan.json')
      writeFileSync(answers, JSON.stringify({ save: target }))
      assert.deepEqual(await invoke(s, 'export_json_to_file'), { ok: true, value: target })
      const text = readFileSync(target, 'utf8')
      assert.ok(text.endsWith('}\n'))
      const doc = JSON.parse(text)
      assert.equal(doc.tasks[0].title, 'Someday')
      assert.equal(doc.tasks[0].scheduledDate, null)
      assert.deepEqual(JSON.parse(linesOf(`${answers}.requests`)[0]), {
        dialog: 'save',
        filters: [{ extensions: ['json'], name: 'JSON' }],
        proposedName: `Quillary Export ${today}.json`,
      })

      // Cancelled: null, and the folder is as it was.
      const before = statSync(target).mtimeMs
      writeFileSync(answers, JSON.stringify({ save: null }))
      assert.deepEqual(await invoke(s, 'export_json_to_file'), { ok: true, value: null })
      assert.deepEqual(readdirSync(exports), ['plan.json'])
      assert.equal(statSync(target).mtimeMs, before)

      writeFileSync(answers, JSON.stringify({ folder: exports }))
      const folder = join(exports, 'Quillary Export')
      assert.deepEqual(await invoke(s, 'export_markdown_to_folder'), { ok: true, value: folder })
      assert.match(readFileSync(join(folder, 'unscheduled.md'), 'utf8'), /Someday/)
      writeFileSync(answers, JSON.stringify({ folder: exports }))
      assert.deepEqual(await invoke(s, 'export_markdown_to_folder'), { ok: true, value: `${folder} ${today}` })

      // With no file manager on the bus, revealing what was exported opens its folder.
      assert.deepEqual(await invoke(s, 'reveal_path', { path: target }), { ok: true, value: null })
      await waitFor(() => linesOf(desktop.dirs.openedFolders).includes(realpathSync(exports)), {
        what: 'the folder handler',
      })
    },
  },
  {
    name: 'reveal',
    async run({ desktop }) {
      const { home } = desktop.dirs
      const s = await desktop.open()
      const fmLog = join(home, 'file-manager.log')
      await startFileManager(desktop, fmLog)
      const db = (await invoke(s, 'app_info')).value.dbPath
      assert.deepEqual(await invoke(s, 'reveal_path', { path: db }), { ok: true, value: null })
      await waitFor(() => linesOf(fmLog).length === 1, { what: 'ShowItems' })
      assert.deepEqual(linesOf(fmLog), [fileUri(realpathSync(db))])

      assert.deepEqual(await invoke(s, 'reveal_notices'), { ok: true, value: null })
      const notices = join(dirname(desktop.binary), 'resources', 'third_party', 'THIRD_PARTY_NOTICES.md')
      await waitFor(() => linesOf(fmLog).length === 2, { what: 'ShowItems for the notices' })
      assert.equal(linesOf(fmLog)[1], fileUri(realpathSync(notices)))

      // Nothing outside the program's own files, also not through a link placed among them.
      const backups = join(dirname(db), 'backups')
      mkdirSync(backups, { recursive: true })
      symlinkSync('/etc/passwd', join(backups, 'passwd'))
      for (const path of ['/etc/passwd', join(backups, 'passwd'), `${backups}/../../../../etc/passwd`, `${db}-wal/..`]) {
        assert.deepEqual(await invoke(s, 'reveal_path', { path }), {
          ok: false,
          error: { code: 'not_allowed', message: `${path} is not a Quillary file` },
        })
      }
      await sleep(slow(300))
      assert.equal(linesOf(fmLog).length, 2, 'the file manager was asked nothing more')
      assert.equal(existsSync(desktop.dirs.openedFolders), false)
    },
  },
  {
    name: 'features-as-shipped',
    async run({ desktop }) {
      const s = await desktop.open()
      const notConfigured = (message) => ({ ok: false, error: { code: 'not_implemented', message } })
      const updater = 'the updater is not configured (docs/updater.md)'
      const support = 'Support Vorn is not configured (plugins.family)'
      const cases = [
        ['update_status', { ok: true, value: { configured: false } }],
        ['update_check', notConfigured(updater)],
        ['update_install', notConfigured(updater)],
        ['support_status', { ok: true, value: { configured: false, due: false } }],
        ['support_dismiss', notConfigured(support)],
        ['support_open', notConfigured(support)],
      ]
      for (const [command, expected] of cases) assert.deepEqual(await invoke(s, command, {}), expected, command)
      assert.equal(existsSync(join(desktop.dirs.data, 'com.vorn.family')), false)
    },
  },
  {
    name: 'support-configured',
    testBuild: true,
    prepare({ desktop }) {
      const { home } = desktop.dirs
      writeFile(join(home, 'plugins.json'), JSON.stringify({ family: { supportUrl: ' https://support.example.org/quillary ' } }))
      desktop.extraEnv.QUILLARY_TEST_PLUGINS = join(home, 'plugins.json')
      // First seen exactly 14 UTC days ago, beside a member of another program of the family.
      writeFile(
        join(desktop.dirs.data, 'com.vorn.family', 'state.json'),
        JSON.stringify({ firstSeen: utcDay(-14), otherProgram: { kept: true } }),
      )
    },
    async run({ desktop }) {
      const state = join(desktop.dirs.data, 'com.vorn.family', 'state.json')
      const before = readFileSync(state, 'utf8')
      const s = await desktop.open()
      assert.equal(readFileSync(state, 'utf8'), before, 'a valid first day is not written again at start')
      assert.deepEqual(await invoke(s, 'support_status', {}), { ok: true, value: { configured: true, due: true } })
      assert.deepEqual(await invoke(s, 'support_open', {}), { ok: true, value: null })
      await waitFor(() => linesOf(desktop.dirs.openedLinks).includes('https://support.example.org/quillary'), {
        what: 'the link handler',
      })
      assert.deepEqual(await invoke(s, 'support_dismiss', {}), { ok: true, value: { configured: true, due: false } })
      assert.deepEqual(JSON.parse(readFileSync(state, 'utf8')), {
        firstSeen: utcDay(-14),
        otherProgram: { kept: true },
        supportDismissed: true,
      })
    },
  },
  {
    // The support prompt's state file and the window's state file made named pipes: the program
    // starts as if they were missing, never waiting on them, and writes them anew in their place.
    name: 'state-files-pipes',
    testBuild: true,
    prepare({ desktop }) {
      const { home, config, data } = desktop.dirs
      writeFile(join(home, 'plugins.json'), JSON.stringify({ family: { supportUrl: 'https://support.example.org/quillary' } }))
      desktop.extraEnv.QUILLARY_TEST_PLUGINS = join(home, 'plugins.json')
      for (const file of [join(config, 'com.vorn.quillary', '.window-state.json'), join(data, 'com.vorn.family', 'state.json')]) {
        mkdirSync(dirname(file), { recursive: true })
        execFileSync('mkfifo', [file])
      }
    },
    async run({ desktop }) {
      const state = join(desktop.dirs.data, 'com.vorn.family', 'state.json')
      const windowState = join(desktop.dirs.config, 'com.vorn.quillary', '.window-state.json')
      const s = await desktop.open()
      assert.deepEqual(await invoke(s, 'support_status', {}), { ok: true, value: { configured: true, due: false } })
      assert.deepEqual(JSON.parse(readFileSync(state, 'utf8')), { firstSeen: utcDay() }, 'the first day, recorded at start')
      assert.ok(statSync(windowState).isFIFO(), 'the window state is written when the window closes')
      await desktop.close(s)
      await waitFor(() => statSync(windowState).isFile(), { what: 'the window state, saved on closing' })
      assert.equal(typeof JSON.parse(readFileSync(windowState, 'utf8')).main.width, 'number')
    },
  },
  {
    name: 'claude-connection',
    prepare({ desktop }) {
      mkdirSync(join(desktop.dirs.config, 'Claude'), { recursive: true })
    },
    async run({ desktop }) {
      const config = join(desktop.dirs.config, 'Claude', 'claude_desktop_config.json')
      const s = await desktop.open()
      const mcpPath = join(dirname(desktop.binary), 'quillary-mcp')
      const status = await invoke(s, 'claude_status')
      assert.deepEqual(status, {
        ok: true,
        value: {
          mcpPath,
          mcpExists: true,
          args: [],
          isDebugBuild: false,
          desktopConfigPath: config,
          desktopConfigExists: false,
          desktopAppFound: true,
          desktopConnected: false,
        },
      })
      const installed = await invoke(s, 'claude_install_desktop')
      assert.equal(installed.value.desktopConnected, true, JSON.stringify(installed))
      const entry = JSON.parse(readFileSync(config, 'utf8')).mcpServers.quillary
      assert.deepEqual(entry, { command: mcpPath, args: [] })
      // The entry starts the assistant server the way Claude Desktop would, and it answers.
      const answer = await initializeServer(entry.command, entry.args, {
        PATH: process.env.PATH,
        HOME: desktop.dirs.home,
        QUILLARY_DB: desktop.dirs.db,
      })
      assert.equal(answer.result?.serverInfo?.name, 'quillary', JSON.stringify(answer))

      const removed = await invoke(s, 'claude_remove_desktop')
      assert.equal(removed.value.desktopConnected, false)
      assert.deepEqual(JSON.parse(readFileSync(config, 'utf8')), { mcpServers: {} })
    },
  },
  {
    // The test build runs from a copy of its folder, which the install replaces.
    name: 'update',
    testBuild: true,
    async prepare({ desktop }) {
      const { home } = desktop.dirs
      const tool = process.env.QUILLARY_UPDATE_TOOL
      assert.ok(tool, 'set QUILLARY_UPDATE_TOOL to quillary-update-tool')
      const app = join(home, 'app')
      cpSync(dirname(desktop.binary), app, { recursive: true })
      desktop.binary = join(app, 'Quillary')

      const tls = makeCertificates(join(home, 'tls'))
      const site = join(home, 'site')
      const updates = join(site, 'updates', 'quillary')
      mkdirSync(updates, { recursive: true })
      // The release: VERSION, a note, and enough bytes for a run of progress events.
      const release = join(home, 'release')
      mkdirSync(release)
      writeFileSync(join(release, 'VERSION'), '0.6.0\n')
      writeFileSync(join(release, 'WHATS-NEW.txt'), 'the new version\n')
      writeFileSync(join(release, 'payload.bin'), randomBytes(400_000))
      const archive = join(updates, 'quillary-0.6.0.tar.gz')
      execFileSync('tar', ['-C', release, '-czf', archive, '.'])
      const url = `https://${UPDATE_HOST}/updates/quillary/quillary-0.6.0.tar.gz`
      const keygen = (file) => execFileSync(tool, ['keygen', file], { encoding: 'utf8' }).trim()
      const pubkey = keygen(join(home, 'release.key'))
      keygen(join(home, 'other.key'))
      const feed = (key, version = '0.6.0') => execFileSync(tool, ['feed', version, url, join(home, key), archive], { encoding: 'utf8' })
      desktop.update = {
        app,
        archive,
        latest: join(updates, 'latest.json'),
        feeds: { good: feed('release.key'), otherKey: feed('other.key'), same: feed('release.key', '0.5.0') },
      }
      writeFileSync(desktop.update.latest, desktop.update.feeds.same)

      const port = await startHttpsServer(desktop, tls, site)
      writeFile(
        join(home, 'plugins.json'),
        JSON.stringify({
          updater: { endpoints: [`https://${UPDATE_HOST}/updates/quillary/latest.json`], pubkey, requireSignedVersion: true },
        }),
      )
      Object.assign(desktop.extraEnv, {
        QUILLARY_TEST_PLUGINS: join(home, 'plugins.json'),
        QUILLARY_TEST_CA_FILE: tls.ca,
        QUILLARY_TEST_CONNECT_TO: `${UPDATE_HOST}:443:127.0.0.1:${port}`,
      })
    },
    async run({ desktop }) {
      const { app, archive, latest, feeds } = desktop.update
      const s = await desktop.open()
      const appFiles = readdirSync(app).sort()
      const besideApp = () => readdirSync(dirname(app)).filter((n) => n.includes('update')).sort()
      assert.deepEqual(await invoke(s, 'update_status', {}), { ok: true, value: { configured: true } })

      // The running version is no update.
      assert.deepEqual(await invoke(s, 'update_check', {}), { ok: true, value: { available: false, version: null } })
      assert.deepEqual((await invoke(s, 'update_install', {})).error?.code, 'not_found')

      // Signed with another key: found, but nothing is unpacked.
      writeFileSync(latest, feeds.otherKey)
      assert.deepEqual(await invoke(s, 'update_check', {}), { ok: true, value: { available: true, version: '0.6.0' } })
      assert.deepEqual(await invoke(s, 'update_install', {}), {
        ok: false,
        error: { code: 'io', message: 'update signature is not valid' },
      })
      assert.deepEqual(readdirSync(app).sort(), appFiles)
      assert.deepEqual(besideApp(), [])

      // The real release: progress on the page, then the new files in place.
      writeFileSync(latest, feeds.good)
      await s.executeAsync(async () => {
        window.__progress = []
        await window.__QY_IPC__.listen('update-progress', (e) => window.__progress.push(e.payload))
      })
      assert.deepEqual(await invoke(s, 'update_check', {}), { ok: true, value: { available: true, version: '0.6.0' } })
      assert.deepEqual(await invoke(s, 'update_install', {}), { ok: true, value: { version: '0.6.0' } })
      assert.equal(readFileSync(join(app, 'VERSION'), 'utf8'), '0.6.0\n')
      assert.deepEqual(readdirSync(app).sort(), ['VERSION', 'WHATS-NEW.txt', 'payload.bin'])
      assert.deepEqual(besideApp(), [], 'no staging folder is left')
      const size = statSync(archive).size
      const progress = await waitFor(async () => {
        const p = await s.execute(() => window.__progress)
        return p.length && p.at(-1).done === size ? p : null
      }, { what: 'the last update-progress event' })
      assert.ok(progress.length >= 2 && progress.length <= 101, `${progress.length} events`)
      assert.ok(progress.every((e, i) => e.total === size && (i === 0 || e.done > progress[i - 1].done)))
    },
  },
  {
    name: 'relaunch',
    testBuild: true,
    prepare({ desktop }) {
      desktop.extraEnv.QUILLARY_TEST_PID_FILE = join(desktop.dirs.home, 'pids')
    },
    async run({ desktop }) {
      const pids = join(desktop.dirs.home, 'pids')
      const s = await desktop.open()
      const old = pidEvents(pids).find((e) => e.event === 'start').pid
      assert.ok(pidEvents(pids).some((e) => e.pid === old && e.event === 'page'))
      // The page does not hear back: the program exits once the new one has started.
      await begin(s, 'app_relaunch')
      const fresh = await waitFor(() => pidEvents(pids).find((e) => e.event === 'start' && e.pid !== old)?.pid, {
        timeout: 15_000,
        what: 'the new process',
      })
      desktop.strays.push(fresh)
      await waitFor(() => pidEvents(pids).some((e) => e.pid === old && e.event.startsWith('exit')), {
        what: 'the old process to end',
      })
      assert.ok(pidEvents(pids).some((e) => e.pid === old && e.event === 'exit 0'), linesOf(pids).join(' | '))
      await waitFor(() => !running(old), { what: 'the old process to be gone' })
      // The window's state was saved on the way out.
      assert.ok(existsSync(join(desktop.dirs.config, 'com.vorn.quillary', '.window-state.json')))
      // The new process serves the page (its page called the program), without --automation.
      await waitFor(() => pidEvents(pids).some((e) => e.pid === fresh && e.event === 'page'), {
        timeout: 20_000,
        what: "the new process's page",
      })
      const args = readFileSync(`/proc/${fresh}/cmdline`, 'utf8').split('\0').filter(Boolean)
      assert.deepEqual(args.slice(1), [])
      process.kill(fresh, 'SIGTERM')
      await waitFor(() => pidEvents(pids).some((e) => e.pid === fresh && e.event === 'exit 0'), {
        what: 'the new process to end',
      })
    },
  },
  {
    // The installed program, started from its prefix as a desktop's menu starts it: the window's
    // icon and class, the notices among its resources, and the assistant it registers.
    name: 'installed',
    prepare({ desktop }) {
      const build = process.env.QUILLARY_BUILD_DIR
      assert.ok(build, 'set QUILLARY_BUILD_DIR to the built tree')
      const prefix = join(desktop.dirs.home, 'installed apps')
      execFileSync(process.env.QUILLARY_CMAKE || 'cmake', ['--install', build, '--prefix', prefix], { stdio: 'ignore' })
      desktop.binary = join(prefix, 'bin', 'Quillary')
      mkdirSync(join(desktop.dirs.config, 'Claude'), { recursive: true })
    },
    async run({ desktop, shot }) {
      const prefix = dirname(dirname(desktop.binary))
      const appId = 'com.vorn.quillary'
      const entry = desktopEntryKeys(readFileSync(join(prefix, 'share', 'applications', `${appId}.desktop`), 'utf8'))
      const s = await openPlanner(desktop)
      const window = desktop.mainWindowId()

      // The class the desktop entry names, in both parts of WM_CLASS.
      const wmClass = desktop.x('xprop', ['-id', window, 'WM_CLASS'])
      assert.equal(wmClass.trim(), `WM_CLASS(STRING) = "${entry.StartupWMClass}", "${entry.StartupWMClass}"`)
      assert.equal(entry.StartupWMClass, appId)

      // The icon the program carries: 32 x 32, the pixels of the installed 32 px icon.
      const property = desktop.x('xprop', ['-id', window, '-notype', '-f', '_NET_WM_ICON', '32c', '=$0+', '_NET_WM_ICON'])
      const numbers = property.slice(property.indexOf('=') + 1).split(',').map((n) => Number(n.trim()))
      assert.deepEqual(numbers.slice(0, 2), [32, 32], property.slice(0, 200))
      assert.equal(numbers.length, 2 + 32 * 32, 'one icon of 32 x 32')
      const png = decodePng(readFileSync(join(prefix, 'share', 'icons', 'hicolor', '32x32', 'apps', `${appId}.png`)))
      const argb = []
      for (let p = 0; p < 32 * 32; p++) {
        const [r, g, b, a] = png.rgba.subarray(p * 4, p * 4 + 4)
        argb.push(((a << 24) | (r << 16) | (g << 8) | b) >>> 0)
      }
      assert.deepEqual(numbers.slice(2), argb, 'the window icon is the installed 32 px icon')

      // The notices among the installed resources.
      const fmLog = join(desktop.dirs.home, 'file-manager.log')
      await startFileManager(desktop, fmLog)
      assert.deepEqual(await invoke(s, 'reveal_notices'), { ok: true, value: null })
      await waitFor(() => linesOf(fmLog).length === 1, { what: 'ShowItems for the notices' })
      assert.deepEqual(linesOf(fmLog), [fileUri(realpathSync(join(prefix, 'share', 'quillary', 'third_party', 'THIRD_PARTY_NOTICES.md')))])

      // Connect Agent, as a user does it: the palette's command, then Add in the dialog.
      xkey(desktop, 'ctrl+k')
      await waitFor(() => s.execute(() => document.activeElement?.classList.contains('qy-pal__input')), { what: 'the palette' })
      xtype(desktop, 'Connect Agent')
      await waitFor(
        () => s.execute(() => document.querySelector('.qy-pal__entry[aria-selected="true"]')?.textContent?.includes('Connect Agent')),
        { what: 'Connect Agent chosen in the palette' },
      )
      xkey(desktop, 'Return')
      await waitFor(() => s.execute(() => document.querySelector('.qy-connect__row button')?.textContent === 'Add'), {
        what: 'the connection dialog with Add',
      })
      await s.click('.qy-connect__row button')
      const config = join(desktop.dirs.config, 'Claude', 'claude_desktop_config.json')
      const mcpPath = join(prefix, 'bin', 'quillary-mcp')
      const written = await waitFor(() => existsSync(config) && JSON.parse(readFileSync(config, 'utf8')).mcpServers?.quillary, {
        what: "the entry in Claude Desktop's configuration",
      })
      assert.deepEqual(written, { command: mcpPath, args: [] })
      await waitFor(() => s.execute(() => document.querySelector('.qy-connect__row button')?.textContent === 'Remove'), {
        what: 'the dialog to show the connection',
      })
      const answer = await initializeServer(written.command, written.args, {
        PATH: '/usr/bin:/bin',
        HOME: desktop.dirs.home,
        QUILLARY_DB: desktop.dirs.db,
      })
      assert.equal(answer.result?.serverInfo?.name, 'quillary', JSON.stringify(answer))
      await shot(s, 'installed-connect')
      const shots = process.env.QUILLARY_SHOTS_DIR
      if (shots) desktop.screenshotDisplay(join(shots, 'installed-window.png'))
    },
  },
]
