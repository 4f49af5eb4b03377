// Starts the desktop program under a virtual display, driven by WebKitWebDriver.
//
// Every desktop gets a fresh HOME, XDG folders and QUILLARY_DB, and its own D-Bus session, X
// server (xvfb-run -a), window manager (openbox) and driver on a free port, all in one process
// group that stop() ends. Nothing of the calling environment's display or bus is passed on.
//
// Every time limit is stretched by SLOWNESS: waitFor's and settleOn's limits by themselves, any
// other limit a test sets through slow(ms).
import { spawn, execFileSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, existsSync, rmSync, writeFileSync, chmodSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createInterface } from 'node:readline'
import { slow } from '../../scripts/slowness.mjs'
import { driverReady, newSession } from './webdriver.mjs'

const here = dirname(fileURLToPath(import.meta.url))
export const PROBE_SCRIPT = join(here, 'probe.js')
/** Stand-ins shared with the features' own tests (the file manager, the HTTPS server). */
export const TESTDATA = join(here, '..', 'features', 'testdata')
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

export { SLOWNESS, slow } from '../../scripts/slowness.mjs'

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

/**
 * Polls `check` until it answers something truthy (answered); a check that throws counts as not
 * yet. Gives up after `timeout` ms as on a quiet machine, stretched by SLOWNESS.
 */
export async function waitFor(check, { timeout = 10_000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + slow(timeout)
  let last
  for (;;) {
    try {
      last = await check()
      if (last) return last
    } catch (err) {
      last = err
    }
    if (Date.now() > end) throw new Error(`timed out after ${slow(timeout)} ms waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`)
    await sleep(interval)
  }
}

/** A fresh home for one test: HOME, XDG folders and the database path. */
export function makeHome(name = 'quillary-e2e-') {
  const home = mkdtempSync(join(tmpdir(), name))
  const dirs = {
    home,
    config: join(home, '.config'),
    data: join(home, '.local', 'share'),
    cache: join(home, '.cache'),
    state: join(home, '.local', 'state'),
    runtime: join(home, 'run'),
    db: join(home, 'planner', 'quillary.db'),
  }
  for (const d of [dirs.config, dirs.data, dirs.cache, dirs.state, dirs.runtime, dirname(dirs.db)]) mkdirSync(d, { recursive: true })
  chmodSync(dirs.runtime, 0o700)
  // The desktop's default handler for web and mail links: a script that records each link.
  dirs.openedLinks = join(home, 'opened-links')
  dirs.requestLog = join(home, 'requests')
  const opener = join(home, 'record-link.sh')
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dirs.openedLinks}'\n`)
  chmodSync(opener, 0o755)
  writeFile(
    join(dirs.data, 'applications', 'quillary-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${opener} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n',
  )
  // The default handler for folders: records each folder it is asked to open.
  dirs.openedFolders = join(home, 'opened-folders')
  const folders = join(home, 'record-folder.sh')
  writeFileSync(folders, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dirs.openedFolders}'\n`)
  chmodSync(folders, 0o755)
  writeFile(
    join(dirs.data, 'applications', 'quillary-test-folders.desktop'),
    `[Desktop Entry]\nType=Application\nName=Folder recorder\nExec=${folders} %f\nNoDisplay=true\nMimeType=inode/directory;\n`,
  )
  writeFile(
    join(dirs.config, 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}=quillary-test-opener.desktop\n`).join('') +
      'inode/directory=quillary-test-folders.desktop\n',
  )
  return dirs
}

export class Desktop {
  constructor({ binary, dirs, extraEnv = {}, screen = '1280x800x24' }) {
    this.binary = binary
    this.dirs = dirs ?? makeHome()
    this.extraEnv = extraEnv
    this.screen = screen
    this.sessions = []
    this.helpers = [] // processes started inside the session, ended by stop()
    this.strays = [] // program processes outside the driver's group (a relaunched program)
  }

  env() {
    const d = this.dirs
    return {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      HOME: d.home,
      XDG_CONFIG_HOME: d.config,
      XDG_DATA_HOME: d.data,
      XDG_CACHE_HOME: d.cache,
      XDG_STATE_HOME: d.state,
      XDG_RUNTIME_DIR: d.runtime,
      QUILLARY_DB: d.db,
      QUILLARY_AUTOMATION_SCRIPT: PROBE_SCRIPT,
      QUILLARY_AUTOMATION_REQUEST_LOG: d.requestLog,
      NO_AT_BRIDGE: '1',
      ...this.extraEnv,
    }
  }

  async start() {
    this.port = await freePort()
    this.base = `http://127.0.0.1:${this.port}`
    this.infoFile = join(this.dirs.home, 'display-info')
    const log = join(this.dirs.home, 'driver.log')
    this.logFile = log
    const inner = [
      `printf '%s\\n%s\\n%s\\n' "$DISPLAY" "$XAUTHORITY" "$DBUS_SESSION_BUS_ADDRESS" > '${this.infoFile}'`,
      'openbox >/dev/null 2>&1 &',
      `exec WebKitWebDriver --port=${this.port}`,
    ].join('\n')
    const out = (await import('node:fs')).openSync(log, 'a')
    this.proc = spawn(
      'dbus-run-session',
      // No key auto-repeat: a key held a moment too long on a busy machine must not press twice.
      ['--', 'xvfb-run', '-a', '-s', `-screen 0 ${this.screen} -ardelay 30000`, 'sh', '-c', inner],
      { env: this.env(), detached: true, stdio: ['ignore', out, out] },
    )
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve))
    await waitFor(() => driverReady(this.base), { timeout: 30_000, what: 'WebKitWebDriver' })
    const [display, xauth, bus] = readFileSync(this.infoFile, 'utf8').split('\n')
    this.display = display
    this.xauthority = xauth
    this.bus = bus
    return this
  }

  /**
   * A new session: starts a new program process and waits until its page has booted. `binary`
   * starts another browser than the desktop's own (with `ready` false: its page is not ours).
   */
  async open({ args = ['--automation'], ready = true, binary = this.binary } = {}) {
    const session = await newSession(this.base, {
      'webkitgtk:browserOptions': { binary, args },
    })
    this.sessions.push(session)
    await session.setTimeouts({ script: slow(30_000) })
    if (ready) await waitForPage(session)
    return session
  }

  async close(session) {
    await session.delete()
    this.sessions = this.sessions.filter((s) => s !== session)
  }

  /** Runs a command inside the virtual display (xdotool and the like). */
  x(command, args) {
    return execFileSync(command, args, {
      env: { ...this.env(), DISPLAY: this.display, XAUTHORITY: this.xauthority, DBUS_SESSION_BUS_ADDRESS: this.bus },
      encoding: 'utf8',
    })
  }

  /** The X window id of the program's visible main window (titled "Quillary"). */
  mainWindowId() {
    return this.x('xdotool', ['search', '--onlyvisible', '--name', '^Quillary$']).trim().split('\n')[0]
  }

  /** The environment of a process inside the virtual display and the session bus. */
  sessionEnv() {
    return { ...this.env(), DISPLAY: this.display, XAUTHORITY: this.xauthority, DBUS_SESSION_BUS_ADDRESS: this.bus }
  }

  /**
   * Starts a helper process inside the session; when `readyLine` is given, waits until it prints
   * that line. The helper ends with stop() or with its own stop function.
   */
  async spawnHelper(command, args, { readyLine, timeout = 10_000 } = {}) {
    const child = spawn(command, args, { env: this.sessionEnv(), stdio: ['ignore', 'pipe', 'inherit'] })
    this.helpers.push(child)
    const lines = createInterface({ input: child.stdout })
    const firstLines = []
    const ready = new Promise((resolve, reject) => {
      child.on('exit', (code) => reject(new Error(`${command} ended (${code}) before it was ready`)))
      child.on('error', reject)
      lines.on('line', (line) => {
        firstLines.push(line)
        if (readyLine === undefined || line === readyLine) resolve(line)
      })
    })
    ready.catch(() => {}) // reported below when waited for; otherwise the exit is the caller's business
    if (readyLine !== undefined) {
      await Promise.race([
        ready,
        sleep(slow(timeout)).then(() => {
          throw new Error(`${command} was not ready after ${slow(timeout)} ms (${firstLines.join(' | ')})`)
        }),
      ])
    }
    const stop = async () => {
      if (child.exitCode !== null || child.signalCode !== null) return
      const gone = new Promise((r) => child.once('exit', r))
      child.kill('SIGTERM')
      await gone
    }
    return { child, firstLines, stop }
  }

  /**
   * Saves a PNG of part of the virtual display through GDK: `lines` (Python, with Gdk and GdkX11
   * imported and the file's path in sys.argv[1], `args` after it) set x, y, width and height.
   */
  #grabDisplay(file, lines, args = []) {
    mkdirSync(dirname(file), { recursive: true })
    const grab = [
      'import sys, gi',
      "gi.require_version('Gdk', '3.0')",
      "gi.require_version('GdkX11', '3.0')",
      'from gi.repository import Gdk, GdkX11',
      'root = Gdk.get_default_root_window()',
      ...lines,
      "Gdk.pixbuf_get_from_window(root, x, y, width, height).savev(sys.argv[1], 'png', [], [])",
    ].join('\n')
    this.x('/usr/bin/python3', ['-c', grab, file, ...args])
  }

  /**
   * A picture of the whole virtual display (the window with its title bar, dialogs over it), as
   * PNG; a WebDriver screenshot shows the web view only.
   */
  screenshotDisplay(file) {
    this.#grabDisplay(file, ['x, y, width, height = 0, 0, root.get_width(), root.get_height()'])
  }

  /**
   * A picture of the web view as it shows on the display, as PNG: the page's viewport, cut from
   * the program's main window (the largest visible window of its class; the web view fills the
   * bottom of it, under the menu bar). WebKitWebDriver's own screenshot never answers while the
   * web view paints without compositing, as it does on a machine without a GPU.
   */
  async screenshotView(session, file) {
    const [width, height] = await session.execute(() => [window.innerWidth, window.innerHeight])
    const ids = this.x('xdotool', ['search', '--onlyvisible', '--class', 'quillary']).trim().split('\n').filter(Boolean)
    // The window's own origin on the root window (the window manager's frame around it is not
    // counted), from the X server itself.
    this.#grabDisplay(
      file,
      [
        'display = GdkX11.X11Display.get_default()',
        'width, height = int(sys.argv[2]), int(sys.argv[3])',
        'windows = [GdkX11.X11Window.foreign_new_for_display(display, int(i)) for i in sys.argv[4:]]',
        'w = max(windows, key=lambda w: w.get_width() * w.get_height())',
        'if w.get_width() < width or w.get_height() < height: sys.exit("no window holds the web view")',
        '_, x, y = w.get_origin()',
        'x, y = x + w.get_width() - width, y + w.get_height() - height',
      ],
      [String(width), String(height), ...ids],
    )
  }

  /** pids of the running program processes (children of the driver), or of another program by its name. */
  programPids(name = 'Quillary') {
    try {
      const out = execFileSync('pgrep', ['-g', String(this.proc.pid), '-x', name], { encoding: 'utf8' }).trim()
      return out ? out.split('\n').map(Number) : []
    } catch {
      return [] // pgrep found none
    }
  }

  async stop({ keepHome = false } = {}) {
    for (const s of this.sessions) await s.delete()
    this.sessions = []
    for (const child of this.helpers) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL')
    }
    for (const pid of this.strays) {
      try {
        process.kill(pid, 'SIGKILL')
      } catch {
        // already gone
      }
    }
    if (this.proc && this.proc.exitCode === null) {
      try {
        process.kill(-this.proc.pid, 'SIGTERM')
      } catch {
        // already gone
      }
      const done = await Promise.race([this.exited.then(() => true), sleep(slow(5000)).then(() => false)])
      if (!done) {
        try {
          process.kill(-this.proc.pid, 'SIGKILL')
        } catch {
          // already gone
        }
      }
    }
    // at-spi and friends may outlive the group leader; they stay in the group.
    try {
      process.kill(-this.proc.pid, 'SIGKILL')
    } catch {
      // nothing left
    }
    if (!keepHome) rmSync(this.dirs.home, { recursive: true, force: true })
  }
}

/** Waits until the page has its bridge and has rendered into #root. */
export function waitForPage(session, timeout = 20_000) {
  return waitFor(
    () =>
      session.execute(
        () =>
          !window.__qyLeaving &&
          document.readyState === 'complete' &&
          !!window.__QY_IPC__ &&
          (document.getElementById('root')?.childElementCount ?? 0) > 0,
      ),
    { timeout, what: 'the page to boot' },
  )
}

/**
 * Reloads the page and waits until the new one has booted. The old page is marked first: until
 * the reload has replaced it, it would answer every check for a booted page.
 */
export async function reloadPage(session) {
  await session.execute(() => {
    window.__qyLeaving = true
    location.reload()
  })
  await waitForPage(session)
}

/**
 * Waits until the elements of `css` stay where they are and as they are (box and opacity) from
 * one painted frame to the next: a view, panel or dialog that came with motion has arrived. For
 * screenshots, in place of a pause as long as the motion on a quiet machine.
 */
export function atRest(session, css) {
  return waitFor(
    async () => {
      const r = await session.executeAsync(
        (css) =>
          new Promise((resolve) => {
            const look = () =>
              [...document.querySelectorAll(css)].map((e) => `${JSON.stringify(e.getBoundingClientRect())} ${getComputedStyle(e).opacity}`).join('|')
            const before = look()
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(before !== '' && look() === before)))
          }),
        css,
      )
      return r.ok && r.value
    },
    { what: `${css} at rest` },
  )
}

/**
 * Waits until the program's database watcher has taken its first reading of the planner file:
 * writes from outside (a row of meta) until one arrives in the page as a db-changed event. Later
 * writes from outside are then seen. The events of these writes are seen by the page's listeners
 * too; a test that counts events starts counting after this.
 */
export async function watcherReady(desktop, session) {
  await session.executeAsync(async () => {
    window.__qyWatcherSeen = 0
    await window.__QY_IPC__.listen('db-changed', () => window.__qyWatcherSeen++)
  })
  for (let attempt = 1; ; attempt++) {
    sqlite(desktop.dirs.db, `INSERT OR REPLACE INTO meta(key, value) VALUES ('window-test-probe', '${attempt}')`)
    try {
      // The watcher reads the file once a second; a write it has no reading before goes unseen.
      await waitFor(() => session.execute(() => window.__qyWatcherSeen > 0), { timeout: 3000, what: 'a db-changed event for a write from outside' })
      return
    } catch (err) {
      if (attempt === 5) throw err
    }
  }
}

/** Calls a command through the page's bridge; answers {ok, value} or {ok: false, error} with the raw rejection. */
export function invoke(session, command, payload) {
  return session.executeAsync(
    (command, payload, hasPayload) => (hasPayload ? window.__QY_IPC__.invoke(command, payload) : window.__QY_IPC__.invoke(command)),
    command,
    payload ?? null,
    payload !== undefined,
  )
}

export function sqlite(db, sql) {
  return execFileSync('sqlite3', [db, sql], { encoding: 'utf8' }).trim()
}

export function writeFile(path, text) {
  mkdirSync(dirname(path), { recursive: true })
  writeFileSync(path, text)
}

export { existsSync }
