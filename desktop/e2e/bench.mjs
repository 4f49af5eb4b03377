// Window benchmarks of the real program under a virtual display, driven through WebKitWebDriver:
//
//   start     process start to first contentful paint, over cold starts (a new program process
//             each; the page's Paint Timing entry, against the process's start time from /proc),
//             on an empty planner and on one of 100,000 tasks, launched by WebKitWebDriver; with
//             the page's own start-up marks ("page: rows drawn", "page: note drawn" and the like).
//             Between the program's starts, the engine's own browser (WebKitGTK's MiniBrowser)
//             starts the same way showing a one-line local page: the floor of a cold start on this
//             machine, and the ratio of the medians (the program's over the engine's)
//   startdirect the same, with the program launched directly as a user's desktop would (a plain
//             spawn, no driver): the page's first contentful paint comes from the start-up trace,
//             where the program writes what the page reports while tracing
//   dayget    `day_get` for today on a planner of 100,000 tasks, timed in the page (bridge round trip)
//   memory    resident memory of the idle program and of its web process
//   dayswitch a real key press (xdotool) on the day page until the next day's page is painted,
//             on an empty planner and on one of 100,000 tasks
//   keystroke a press on the static 100 KB note until the focused editor is painted (the editor's
//             mount, before it comes by itself), then a real key press in that editor until the
//             letter is painted
//
// "Until painted": from the key event's time stamp to the first task after the frame that shows
// the change (a requestAnimationFrame callback, then a message posted from it).
//
//   leavenote a key press to the next day from a day whose 100 KB note is open in its editor, until
//             painted (what the editor's unmount costs the switch)
//
// Usage: node bench.mjs [start|startdirect|dayget|memory|dayswitch|keystroke|leavenote ...]   (all without arguments)
// Environment: QUILLARY_BIN (the program), QUILLARY_MAKE_PLANNER (tools/make_planner),
// QUILLARY_BENCH_MINIBROWSER (the engine's MiniBrowser, by default where libwebkit2gtk-4.1 puts it),
// QUILLARY_BENCH_STARTS (cold starts, default 20), QUILLARY_BENCH_CALLS (day_get calls, default 500),
// QUILLARY_BENCH_KEYS (timed key presses, default 100), QUILLARY_BENCH_MOUNTS (timed editor mounts,
// default 5), QUILLARY_BENCH_DAY_PAUSE (ms after each day switch, default 60), QUILLARY_BENCH_MOTION
// ("full" or "reduced": the page's own motion setting for the day switch, which otherwise follows
// the program's choice), QUILLARY_BENCH_CSS (a style sheet added to the page before the note is timed, to
// compare a style change without a build), QUILLARY_TRACE_REPAINTS (a file the program writes the
// web view's repainted rectangles to, one line per draw).
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'
import { Desktop, invoke, reloadPage, sleep, waitFor } from './harness.mjs'
import { appendTodayNote, openPlanner } from './journeys.mjs'
import { drawsSince, repaintedPixels } from './repaints.mjs'
import { localDate, xkey } from './keys.mjs'

const binary = process.env.QUILLARY_BIN
const makePlanner = process.env.QUILLARY_MAKE_PLANNER
const starts = Number(process.env.QUILLARY_BENCH_STARTS ?? 20)
const calls = Number(process.env.QUILLARY_BENCH_CALLS ?? 500)
const keys = Number(process.env.QUILLARY_BENCH_KEYS ?? 100)
const MOUNTS = Number(process.env.QUILLARY_BENCH_MOUNTS ?? 5)
// The pause after each day switch: at 60 ms the note editor never mounts between switches (a held
// key); at 400 ms each day's editor mounts first, and the next switch takes it down.
const dayPause = Number(process.env.QUILLARY_BENCH_DAY_PAUSE ?? 60)
// The page's motion setting for the day switch: on a machine that paints on the CPU the program asks
// for reduced motion (instant switches); "full" times the cross-fade of an unhurried switch.
const dayMotion = { full: 'off', reduced: 'on' }[process.env.QUILLARY_BENCH_MOTION ?? '']
if (!binary) {
  console.error('bench: set QUILLARY_BIN to the built program')
  process.exit(2)
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
const median = (values) => quantile([...values].sort((a, b) => a - b), 0.5)
const fmt = (ms) => `${ms.toFixed(1)} ms`
/** The machine's load average (1, 5 and 15 minutes): the figures mean little on a busy machine. */
const loadAverage = () => `load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }))

/**
 * Wall-clock start of a process in ms since the epoch (10 ms resolution). The boot time comes from
 * /proc/uptime, not from /proc/stat's btime: btime is whole seconds, and its dropped fraction would
 * move every start up to a second earlier than it was.
 */
function processStart(pid) {
  const boot = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19])
  return boot + (startTicks * 1000) / ticksPerSecond
}

function rssKb(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)
  return m ? Number(m[1]) : NaN
}

function childPids(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split('\n').map(Number)
  } catch {
    return []
  }
}
const commandOf = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim()

/** WebKitGTK's own small browser, the anchor of the start benchmark. */
const miniBrowser = process.env.QUILLARY_BENCH_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'

async function benchStart() {
  const anchor = existsSync(miniBrowser) ? launchAnchor : null
  if (!anchor) console.log(`MiniBrowser is not at ${miniBrowser}: the starts are timed without the engine's own start beside them, and no ratio`)
  await startsOn('an empty planner', 0, launchByDriver, anchor)
  await startsOn('a planner of 100,000 tasks', 100_000, launchByDriver, anchor)
}

async function benchStartDirect() {
  await startsOn('an empty planner', 0, launchDirectly)
  await startsOn('a planner of 100,000 tasks', 100_000, launchDirectly)
}

/** The page's start-up marks (performance marks named "qy:<step>") it waits for before it is read. */
const LAST_STARTUP_MARK = 'qy:note drawn'

/**
 * One cold start through WebKitWebDriver: a new session starts a new program process. Answers its
 * pid, the page's [time origin, first contentful paint, start-up marks] and its end. The marks
 * ({ step: ms after the time origin }) are read once the note is drawn (or 5 s after the paint,
 * for a page that does not mark it).
 */
async function launchByDriver(desktop) {
  const s = await desktop.open({ ready: false })
  const [pid] = desktop.programPids()
  const read = (last) =>
    s.execute((last) => {
      const e = performance.getEntriesByName('first-contentful-paint')[0]
      if (!e) return null
      const marks = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('qy:'))
      if (last && !marks.some((m) => m.name === last)) return null
      return [performance.timeOrigin, e.startTime, Object.fromEntries(marks.map((m) => [m.name.slice(3), m.startTime]))]
    }, last)
  return {
    pid,
    paint: async () => {
      await waitFor(() => read(null), { timeout: 30_000, what: 'the first contentful paint' })
      return waitFor(() => read(LAST_STARTUP_MARK), { timeout: 5000, what: 'the drawn note' }).catch(() => read(null))
    },
    end: () => desktop.close(s),
  }
}

/**
 * One cold start of MiniBrowser through WebKitWebDriver, as the program's own (launchByDriver): it
 * loads a one-line local page given on its command line at once, in a tab of its own beside the
 * one the session drives; the paint is read in that tab. Answers as launchByDriver does.
 */
async function launchAnchor(desktop) {
  const page = join(desktop.dirs.home, 'anchor.html')
  if (!existsSync(page)) writeFileSync(page, '<!doctype html><meta charset="utf-8"><title>Anchor</title><p>One line of text, the whole page.</p>\n')
  const url = pathToFileURL(page).href
  const s = await desktop.open({ binary: miniBrowser, args: ['--automation', url], ready: false })
  const [pid] = desktop.programPids('MiniBrowser')
  const read = () =>
    s.execute((url) => {
      const e = performance.getEntriesByName('first-contentful-paint')[0]
      return location.href === url && e ? [performance.timeOrigin, e.startTime, {}] : null
    }, url)
  return {
    pid,
    paint: () =>
      waitFor(
        async () => {
          for (const handle of await s.windowHandles()) {
            await s.switchToWindow(handle)
            const painted = await read()
            if (painted) return painted
          }
          return null
        },
        { timeout: 30_000, what: "MiniBrowser's first contentful paint" },
      ),
    end: () => desktop.close(s),
  }
}

/**
 * One cold start of the program on its own: spawned inside the virtual display with the start-up
 * trace on, the page's paint read from the trace, ended with SIGTERM (the program's own close).
 */
async function launchDirectly(desktop, timeline) {
  // A process group of its own: what the program started can be waited for, and ended if it stays.
  const child = spawn(binary, [], {
    env: { ...desktop.sessionEnv(), QUILLARY_TRACE_STARTUP: timeline },
    stdio: 'ignore',
    detached: true,
  })
  const exited = new Promise((resolve) => child.on('exit', resolve))
  const groupAlive = () => {
    try {
      process.kill(-child.pid, 0)
      return true
    } catch {
      return false
    }
  }
  return {
    pid: child.pid,
    paint: () =>
      waitFor(
        () => {
          const steps = new Map(readTimeline(timeline).map(([at, step]) => [step, at]))
          const origin = steps.get('navigation start (page clock)')
          const paint = steps.get('first contentful paint')
          return origin !== undefined && paint !== undefined ? [origin, paint - origin] : null
        },
        { timeout: 30_000, interval: 10, what: 'the first contentful paint in the trace' },
      ),
    end: async () => {
      child.kill('SIGTERM')
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000)
      await exited
      clearTimeout(timer)
      // The web and network processes end shortly after the program; the next start waits for them.
      await waitFor(() => !groupAlive(), { timeout: 2000, interval: 20, what: "the end of the program's processes" }).catch(() => {
        console.log("    (the program's processes outlived it by 2 s; ended)")
        try {
          process.kill(-child.pid, 'SIGKILL')
        } catch {
          // gone meanwhile
        }
      })
    },
  }
}

/** A desktop whose planner holds `tasks` tasks (made by make_planner), past the introduction. */
async function plannerDesktop(tasks, extraEnv = {}) {
  // Engine switches to compare (WEBKIT_DISABLE_COMPOSITING_MODE=1 and the like) reach the program.
  for (const [k, v] of Object.entries(process.env)) if (/^(WEBKIT_|QUILLARY_PAINTING$|QUILLARY_TRACE_REPAINTS$)/.test(k)) extraEnv[k] = v
  const desktop = new Desktop({ binary, extraEnv })
  if (tasks > 0) {
    if (!makePlanner) throw new Error('set QUILLARY_MAKE_PLANNER to tools/make_planner')
    execFileSync(makePlanner, [desktop.dirs.db, String(tasks)])
  }
  await desktop.start()
  return desktop
}

/** The program's start-up timeline (QUILLARY_TRACE_STARTUP): [[wall-clock ms, step], ...]. */
function readTimeline(file) {
  if (!existsSync(file)) return []
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const space = line.indexOf(' ')
      return [Number(line.slice(0, space)), line.slice(space + 1)]
    })
}

/** Waits until the process `pid` has ended (a start must not share the machine with the last one's end). */
async function ended(pid) {
  await waitFor(() => !existsSync(`/proc/${pid}`), { timeout: 5000, interval: 20, what: `the end of process ${pid}` }).catch(() => {})
}

/**
 * Times of cold starts, each from the process's start to the page's first contentful paint, and
 * its two parts: to the navigation start, and from there to the paint. summary() gives their
 * medians (and the whole's min and max).
 */
function coldStarts() {
  const totals = []
  const toNavigation = []
  const toPaint = []
  return {
    totals,
    toPaint,
    add(started, origin, fcp) {
      totals.push(origin + fcp - started)
      toNavigation.push(origin - started)
      toPaint.push(fcp)
    },
    summary: () =>
      `median ${fmt(median(totals))} (min ${fmt(Math.min(...totals))}, max ${fmt(Math.max(...totals))});` +
      ` of which process start to navigation ${fmt(median(toNavigation))}, navigation to paint ${fmt(median(toPaint))}`,
  }
}

/**
 * Cold starts of the program on a planner of `tasks` tasks, each alternating with one of `anchor`
 * (launchAnchor, or none), the first of a pair taking turns; prints the medians, the program's
 * steps and, with an anchor, its median and the ratio of the two.
 */
async function startsOn(label, tasks, launch, anchor = null) {
  const timeline = join(tmpdir(), `quillary-startup-${process.pid}-${tasks}.log`)
  const desktop = await plannerDesktop(tasks, { QUILLARY_TRACE_STARTUP: timeline })
  try {
    // One start that stores the settings (the introduction seen), then the timed cold starts.
    await desktop.close(await openPlanner(desktop))
    const program = coldStarts()
    const anchorStarts = coldStarts()
    const steps = new Map() // step → ms after process start, one per start
    const pageSteps = new Map() // the page's own step → ms after its navigation start, one per start
    const mark = (step, ms) => {
      if (!steps.has(step)) steps.set(step, [])
      steps.get(step).push(ms)
    }
    const startProgram = async () => {
      rmSync(timeline, { force: true })
      const run = await launch(desktop, timeline)
      const { pid } = run
      const started = processStart(pid)
      const [origin, fcp, marks = {}] = await run.paint()
      const web = childPids(pid).find((c) => commandOf(c).startsWith('WebKitWebProces'))
      program.add(started, origin, fcp)
      const traced = new Set()
      for (const [at, step] of readTimeline(timeline)) {
        if (step.startsWith('page file ') && step !== 'page file /index.html') continue
        traced.add(step)
        mark(step, at - started)
      }
      for (const [step, at] of Object.entries(marks)) {
        mark(`page: ${step}`, origin + at - started)
        if (!pageSteps.has(step)) pageSteps.set(step, [])
        pageSteps.get(step).push(at)
      }
      if (web) mark('web process started', processStart(web) - started)
      if (!traced.has('navigation start (page clock)')) mark('navigation start (page clock)', origin - started)
      if (!traced.has('first contentful paint')) mark('first contentful paint', origin + fcp - started)
      await run.end()
      await ended(pid)
    }
    const startAnchor = async () => {
      const run = await anchor(desktop)
      const started = processStart(run.pid)
      const [origin, fcp] = await run.paint()
      anchorStarts.add(started, origin, fcp)
      await run.end()
      await ended(run.pid)
    }
    for (let i = 0; i < starts; i++) {
      if (anchor && i % 2 === 1) await startAnchor()
      await startProgram()
      if (anchor && i % 2 === 0) await startAnchor()
    }
    const how = launch === launchDirectly ? 'launched directly' : 'launched by WebKitWebDriver'
    console.log(`start to first contentful paint on ${label} (${how}), ${starts} cold starts: ${program.summary()}`)
    // Each step's median time after the process started (process start times have 10 ms steps).
    const order = [...steps.entries()].map(([step, times]) => [step, median(times)]).sort((a, b) => a[1] - b[1])
    for (const [step, ms] of order) console.log(`    ${fmt(ms).padStart(10)}  ${step}`)
    // The page's own steps on its clock (less noisy than against the process start).
    if (pageSteps.size) {
      const page = [['first contentful paint', program.toPaint], ...pageSteps.entries()].map(([step, times]) => [step, median(times)]).sort((a, b) => a[1] - b[1])
      console.log(`    after navigation start: ${page.map(([step, ms]) => `${step} ${fmt(ms)}`).join(', ')}`)
    }
    if (anchor) {
      console.log(`  MiniBrowser (the engine's own start: a one-line local page, ${how}), ${starts} cold starts alternating with the` +
        ` program's: ${anchorStarts.summary()}`)
      console.log(`  the program's median over MiniBrowser's: ${(median(program.totals) / median(anchorStarts.totals)).toFixed(2)}x`)
    }
    console.log(`    ${loadAverage()}`)
  } finally {
    rmSync(timeline, { force: true })
    await desktop.stop()
  }
}

async function benchDayGet() {
  if (!makePlanner) throw new Error('set QUILLARY_MAKE_PLANNER to tools/make_planner')
  const desktop = new Desktop({ binary })
  execFileSync(makePlanner, [desktop.dirs.db, '100000'])
  await desktop.start()
  try {
    const s = await desktop.open()
    // Today's page (with its overdue lists), tomorrow's page, and the settings: the last two show
    // what the bridge itself costs beside the core's work.
    const run = async (command, args) => {
      const result = await s.executeAsync(async (calls, command, args) => {
        const d = new Date()
        const date = (offset) => {
          const x = new Date(d.getFullYear(), d.getMonth(), d.getDate() + offset)
          return `${x.getFullYear()}-${String(x.getMonth() + 1).padStart(2, '0')}-${String(x.getDate()).padStart(2, '0')}`
        }
        const payload = args === 'today' ? { args: { date: date(0) } } : args === 'tomorrow' ? { args: { date: date(1) } } : {}
        const call = () => window.__QY_IPC__.invoke(command, payload)
        for (let i = 0; i < 20; i++) await call()
        const times = []
        for (let i = 0; i < calls; i++) {
          const t = performance.now()
          await call()
          times.push(performance.now() - t)
        }
        times.sort((a, b) => a - b)
        return { p50: times[Math.floor(times.length * 0.5)], p99: times[Math.floor(times.length * 0.99)] }
      }, calls, command, args)
      if (!result.ok) throw new Error(JSON.stringify(result.error))
      return result.value
    }
    for (const [label, command, args] of [
      ['day_get for today', 'day_get', 'today'],
      ['day_get for tomorrow', 'day_get', 'tomorrow'],
      ['settings_get', 'settings_get', null],
    ]) {
      const { p50, p99 } = await run(command, args)
      console.log(`${label} on 100,000 tasks, ${calls} calls timed in the page: p50 ${fmt(p50)}, p99 ${fmt(p99)}`)
    }
  } finally {
    await desktop.stop()
  }
}

async function benchMemory() {
  const desktop = new Desktop({ binary })
  await desktop.start()
  try {
    const s = await desktop.open()
    await invoke(s, 'settings_get')
    await sleep(5000)
    const [pid] = desktop.programPids()
    const children = childPids(pid).map((p) => [commandOf(p), rssKb(p)])
    const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`
    console.log(`idle resident memory after 5 s: program ${mb(rssKb(pid))}; ` +
      children.map(([name, kb]) => `${name} ${mb(kb)}`).join(', '))
  } finally {
    await desktop.stop()
  }
}

/**
 * Installs in the page a recorder of "key press until painted": for each keydown of `keyName`,
 * the time from the event's time stamp until the frame after the change shows: for `what` "day"
 * another day page, for "note" another text in the note's last block.
 */
async function installKeyTimer(s, keyName, what) {
  await s.execute(
    (keyName, what) => {
      const state =
        what === 'day'
          ? () => {
              const d = document.querySelectorAll('article.qy-day[data-date]')
              return d.length ? d[d.length - 1].getAttribute('data-date') : null
            }
          : () => document.querySelector('.qy-note-view .ProseMirror')?.lastElementChild?.textContent ?? ''
      window.__keyTimes ??= []
      window.addEventListener(
        'keydown',
        (e) => {
          if (e.key !== keyName) return
          const now = performance.now()
          // WebKit stamps events on the performance clock; anything else falls back to now.
          const start = e.timeStamp > now - 1000 && e.timeStamp <= now ? e.timeStamp : now
          const before = state()
          // Where the time goes: to the page's first key handler (the wait for the page), to the
          // change in the page (script), to the frame's callback (the wait for the next frame), to the end of that frame (style, layout, paint).
          const painted = (changed) =>
            requestAnimationFrame(() => {
              const frame = performance.now()
              const channel = new MessageChannel()
              channel.port1.onmessage = () => {
                const end = performance.now()
                window.__keyTimes.push(end - start)
                ;(window.__keyParts ??= []).push([now - start, changed - now, frame - changed, end - frame])
              }
              channel.port2.postMessage(null)
            })
          const observer = new MutationObserver(() => {
            if (state() === before) return
            observer.disconnect()
            painted(performance.now())
          })
          observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true })
        },
        true,
      )
    },
    keyName,
    what,
  )
}

/** Presses `key` (xdotool) `count` times, one at a time; answers the recorded times. */
async function timeKeys(desktop, s, key, count, pause = 60) {
  const times = []
  for (let i = 0; i < count; i++) {
    const before = await s.execute(() => window.__keyTimes.length)
    xkey(desktop, typeof key === 'function' ? key(i) : key)
    // Asking the page is script in its process: asking while the key is being handled would slow
    // what is measured. The first question comes after most keys are done, the next ones seldom.
    await sleep(50)
    await waitFor(() => s.execute((n) => window.__keyTimes.length > n, before), { interval: 25, what: 'the painted frame' })
    await sleep(pause)
  }
  times.push(...(await s.execute(() => window.__keyTimes)))
  return times
}

/**
 * The medians of the recorded parts of a key press (installKeyTimer): where the time goes, to find
 * what to cut (the wait for the page, the page's script, the wait for the frame, the frame itself).
 */
function keyPartsLine(parts) {
  const part = (i) => fmt(median(parts.map((p) => p[i])))
  return `  medians: key to its handler ${part(0)}, to the page's change ${part(1)}, to the frame's callback ${part(2)}, to the frame's end ${part(3)}`
}

const summary = (times) => {
  const sorted = [...times].sort((a, b) => a - b)
  return `p50 ${fmt(quantile(sorted, 0.5))}, p95 ${fmt(quantile(sorted, 0.95))}, max ${fmt(sorted.at(-1))}`
}

/** Stores the page's own motion setting ("on": reduced, "off": full) and reloads the page with it. */
async function setPageMotion(s, value) {
  await s.execute((value) => {
    const key = 'quillary:settings'
    localStorage.setItem(key, JSON.stringify({ ...JSON.parse(localStorage.getItem(key) ?? '{}'), reducedMotion: value }))
  }, value)
  // (Marked before it goes: the old page, which may have the same setting, must not answer the wait.)
  await reloadPage(s)
  await waitFor(() => s.execute((value) => document.documentElement.hasAttribute('data-reduced-motion') === (value === 'on') &&
    !!document.querySelector('article.qy-day[data-date] .qy-day__groups'), value), { what: 'the page with its motion setting' })
  await s.click('article.qy-day[data-date] .qy-page__numeral')
}

async function benchDaySwitch() {
  for (const [label, tasks] of [['an empty planner', 0], ['a planner of 100,000 tasks', 100_000]]) {
    const desktop = await plannerDesktop(tasks)
    try {
      const s = await openPlanner(desktop)
      if (dayMotion) await setPageMotion(s, dayMotion)
      await installKeyTimer(s, 'ArrowRight', 'day')
      await installKeyTimer(s, 'ArrowLeft', 'day')
      // Forward into days not yet loaded, then back over days the page has seen.
      const forward = await timeKeys(desktop, s, 'Right', keys / 2, dayPause)
      await s.execute(() => (window.__keyTimes = []))
      const back = await timeKeys(desktop, s, 'Left', keys / 2, dayPause)
      await waitFor(
        () => s.execute((today) => !!document.querySelector(`article.qy-day[data-date="${today}"]`), localDate(0)),
        { what: "today's page" },
      )
      console.log(`day switch by key until painted on ${label}, ${dayPause} ms apart${dayMotion ? `, ${process.env.QUILLARY_BENCH_MOTION} motion` : ''}: forward (new days) ${summary(forward)}; ` +
        `back (days seen) ${summary(back)}; all ${summary([...forward, ...back])} (${loadAverage()})`)
      console.log(keyPartsLine(await s.execute(() => window.__keyParts ?? [])))
    } finally {
      await desktop.stop()
    }
  }
}

/**
 * Appends about 100 KB of Markdown to today's note (headings, paragraphs and lists, as a long
 * journal would hold; `firstItem(i)` is each entry's first list item) and reloads the page until
 * the note shows. Answers the Markdown.
 */
async function writeLongNote(s, firstItem) {
  let md = ''
  for (let i = 0; md.length < 100_000; i++) {
    md += `## Entry ${i}\n\nA paragraph about the day, with *some* emphasis and a **strong** word, number ${i}.\n\n${firstItem(i)}\n- second point\n\n`
  }
  await appendTodayNote(s, md)
  return md
}

async function benchKeystroke() {
  const desktop = await plannerDesktop(0)
  try {
    const s = await openPlanner(desktop)
    const md = await writeLongNote(s, (i) => `- first point ${i}`)
    if (process.env.QUILLARY_BENCH_CSS) {
      await s.execute((css) => document.head.append(Object.assign(document.createElement('style'), { textContent: css })), process.env.QUILLARY_BENCH_CSS)
    }
    // The editor's mount: to the next day and back, then at once (before the editor comes by
    // itself) a press on the static note's first item, until the editor holds the focus and the
    // frame after it is drawn.
    const mounts = []
    for (let i = 0; i < MOUNTS; i++) {
      mounts.push(
        await s.execute(async () => {
          const turn = () => new Promise((r) => setTimeout(r, 0))
          const until = async (ok) => {
            const t0 = performance.now()
            while (!ok()) {
              if (performance.now() - t0 > 10_000) throw new Error('the page did not answer')
              await turn()
            }
          }
          const key = (name) => {
            document.activeElement?.blur?.()
            window.dispatchEvent(new KeyboardEvent('keydown', { key: name, code: name, bubbles: true, cancelable: true }))
          }
          // The day page may still be on its way from the last press's reload of the day.
          await until(() => document.querySelectorAll('article.qy-day[data-date]').length === 1)
          const today = document.querySelector('article.qy-day[data-date]').getAttribute('data-date')
          key('ArrowRight')
          await until(() => document.querySelectorAll('article.qy-day[data-date]').length === 1 && document.querySelector('article.qy-day').getAttribute('data-date') !== today)
          key('ArrowLeft')
          await until(() => document.querySelector(`article.qy-day[data-date="${today}"] .qy-note__doc--static li`))
          const li = document.querySelector(`article.qy-day[data-date="${today}"] .qy-note__doc--static li`)
          const r = li.getBoundingClientRect()
          const t0 = performance.now()
          li.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: r.left + 40, clientY: r.top + r.height / 2 }))
          await until(() => document.activeElement?.closest('.qy-note-view .ProseMirror'))
          await new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(null) }))
          return performance.now() - t0
        }),
      )
    }
    await s.click('.qy-note-view')
    await waitFor(() => s.execute(() => !!document.activeElement?.closest('.qy-note-view .ProseMirror')), { what: 'the note editor' })
    xkey(desktop, 'ctrl+End')
    await sleep(500)
    const size = await s.execute(() => document.querySelector('.qy-note-view .ProseMirror').textContent.length)
    await installKeyTimer(s, 'x', 'note')
    const repaints = desktop.extraEnv.QUILLARY_TRACE_REPAINTS
    const traced = repaints && existsSync(repaints) ? statSync(repaints).size : null
    const times = await timeKeys(desktop, s, 'x', keys, 40)
    if (traced !== null) {
      // Pixels of each draw while the keys were typed: the load-independent side of the figure, as
      // without GPU compositing all of them are drawn on the page's own thread.
      const areas = drawsSince(repaints, traced).map(repaintedPixels)
      const sorted = areas.sort((a, b) => a - b)
      console.log(`repainted while typing: ${areas.length} draws, pixels per draw p50 ${quantile(sorted, 0.5)}, max ${sorted.at(-1)}`)
    }
    console.log(`note editor mount, a press until the focused editor is painted: ${summary(mounts)} over ${mounts.length} presses`)
    console.log(`keystroke in the note editor until painted, note of ${md.length} bytes (${size} characters shown): ` +
      `${summary(times)} over ${times.length} keys (${loadAverage()})`)
    console.log(keyPartsLine(await s.execute(() => window.__keyParts ?? [])))
  } finally {
    await desktop.stop()
  }
}

/**
 * Leaving a day with a 100 KB note whose editor has mounted: a key press to the next day until
 * painted, then back (the static note, then its editor by itself) before the next press.
 */
async function benchLeaveNote() {
  const desktop = await plannerDesktop(0)
  try {
    const s = await openPlanner(desktop)
    await writeLongNote(s, (i) => `- [ ] a task ${i}`)
    const today = localDate(0)
    await installKeyTimer(s, 'ArrowRight', 'day')
    const editorUp = () =>
      waitFor(() => s.execute((today) => !!document.querySelector(`article.qy-day[data-date="${today}"] .qy-note-view .ProseMirror`), today), {
        timeout: 20_000,
        what: "today's note editor",
      })
    const presses = Math.max(4, Math.round(keys / 5))
    for (let i = 0; i < presses; i++) {
      await editorUp()
      await sleep(200)
      const before = await s.execute(() => window.__keyTimes.length)
      xkey(desktop, 'Right')
      await waitFor(() => s.execute((n) => window.__keyTimes.length > n, before), { interval: 5, what: 'the painted frame' })
      await sleep(100)
      xkey(desktop, 'Left')
    }
    await editorUp()
    const times = await s.execute(() => window.__keyTimes)
    console.log(`day switch by key until painted, leaving a 100 KB note in its editor: ${summary(times)} over ${times.length} presses (${loadAverage()})`)
    console.log(keyPartsLine(await s.execute(() => window.__keyParts ?? [])))
  } finally {
    await desktop.stop()
  }
}

const benches = { start: benchStart, startdirect: benchStartDirect, dayget: benchDayGet, memory: benchMemory, dayswitch: benchDaySwitch, keystroke: benchKeystroke, leavenote: benchLeaveNote }
const wanted = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(benches)
for (const name of wanted) {
  if (!benches[name]) {
    console.error(`bench: no benchmark named ${name}`)
    process.exit(2)
  }
  await benches[name]()
}
