// The page's start-up marks: performance marks named "qy:<step>", read by the start-up trace and
// the benchmarks beside the page's own paint timing. A mark that cannot be set is skipped.
export const STARTUP_MARK_PREFIX = 'qy:'

export function markStartup(step: string): void {
  try {
    performance.mark(STARTUP_MARK_PREFIX + step)
  } catch {
    // no user timing here: the mark is only for measuring
  }
}

const drawn = new Set<string>()
const done = new Set<string>()
const waiting = new Map<string, (() => void)[]>()

function drawDone(step: string): void {
  markStartup(step)
  done.add(step)
  const runs = waiting.get(step) ?? []
  waiting.delete(step)
  for (const run of runs) run()
}

/**
 * Marks `step` once per page load, after the frame that shows what was just committed (the first
 * task after that frame; at once where frames do not come), and runs what waits for it.
 */
export function markFirstDraw(step: string): void {
  if (drawn.has(step)) return
  drawn.add(step)
  if (typeof requestAnimationFrame !== 'function') return drawDone(step)
  requestAnimationFrame(() => setTimeout(() => drawDone(step), 0))
}

/** Runs `run` once `step` has been drawn for the first time (at once when it has been). */
export function afterFirstDraw(step: string, run: () => void): void {
  if (done.has(step)) return run()
  waiting.set(step, [...(waiting.get(step) ?? []), run])
}

/** Runs `run` once the page's first contentful paint is known; answers false where paint timing is missing. */
export function afterFirstPaint(run: () => void): boolean {
  if (typeof PerformanceObserver !== 'function') return false
  let ran = false
  const observer = new PerformanceObserver((list) => {
    if (ran || !list.getEntries().some((e) => e.name === 'first-contentful-paint')) return
    ran = true
    observer.disconnect()
    run()
  })
  try {
    observer.observe({ type: 'paint', buffered: true })
    return true
  } catch {
    return false
  }
}
