// Window benchmarks of the real program under a virtual display, driven through WebKitWebDriver:
//
//   start  process start to first contentful paint, over cold starts (a new program process each;
//          the page's Paint Timing entry, against the process's start time from /proc)
//   dayget `day_get` for today on a planner of 100,000 tasks, timed in the page (bridge round trip)
//   memory resident memory of the idle program and of its web process
//
// Usage: node bench.mjs [start|dayget|memory ...]   (all without arguments)
// Environment: QUILLARY_BIN (the program), QUILLARY_MAKE_PLANNER (tools/make_planner),
// QUILLARY_BENCH_STARTS (cold starts, default 20), QUILLARY_BENCH_CALLS (day_get calls, default 500).
import { execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { Desktop, invoke, sleep, waitFor } from './harness.mjs'

const binary = process.env.QUILLARY_BIN
const makePlanner = process.env.QUILLARY_MAKE_PLANNER
const starts = Number(process.env.QUILLARY_BENCH_STARTS ?? 20)
const calls = Number(process.env.QUILLARY_BENCH_CALLS ?? 500)
if (!binary) {
  console.error('bench: set QUILLARY_BIN to the built program')
  process.exit(2)
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
const median = (values) => quantile([...values].sort((a, b) => a - b), 0.5)
const fmt = (ms) => `${ms.toFixed(1)} ms`

/** Wall-clock start of a process in ms since the epoch (10 ms resolution). */
function processStart(pid) {
  const btime = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)/m)[1])
  const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }))
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19])
  return btime * 1000 + (startTicks * 1000) / hz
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

async function benchStart() {
  const desktop = new Desktop({ binary })
  await desktop.start()
  try {
    const totals = []
    const toNavigation = []
    const toPaint = []
    for (let i = 0; i < starts; i++) {
      const s = await desktop.open({ ready: false })
      const [pid] = desktop.programPids()
      const started = processStart(pid)
      const [origin, fcp] = await waitFor(
        () => s.execute(() => {
          const e = performance.getEntriesByName('first-contentful-paint')[0]
          return e ? [performance.timeOrigin, e.startTime] : null
        }),
        { timeout: 30_000, what: 'the first contentful paint' },
      )
      totals.push(origin + fcp - started)
      toNavigation.push(origin - started)
      toPaint.push(fcp)
      await desktop.close(s)
    }
    console.log(`start to first contentful paint, ${starts} cold starts: median ${fmt(median(totals))}` +
      ` (min ${fmt(Math.min(...totals))}, max ${fmt(Math.max(...totals))}); of which process start to` +
      ` navigation ${fmt(median(toNavigation))}, navigation to paint ${fmt(median(toPaint))}`)
  } finally {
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

const benches = { start: benchStart, dayget: benchDayGet, memory: benchMemory }
const wanted = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(benches)
for (const name of wanted) {
  if (!benches[name]) {
    console.error(`bench: no benchmark named ${name}`)
    process.exit(2)
  }
  await benches[name]()
}
