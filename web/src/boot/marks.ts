// The page's start-up marks: performance marks named "qy:<step>", read by the start-up trace and
// the benchmarks beside the page's own paint timing. A mark that cannot be set is skipped.
const STARTUP_MARK_PREFIX = 'qy:'

export function markStartup(step: string): void {
  try {
    performance.mark(STARTUP_MARK_PREFIX + step)
  } catch {
    // no user timing here: the mark is only for measuring
  }
}

const drawn = new Set<string>()

/**
 * Marks `step` once per page load, after the frame that shows what was just committed (the first
 * task after that frame; at once where frames do not come).
 */
export function markFirstDraw(step: string): void {
  if (drawn.has(step)) return
  drawn.add(step)
  if (typeof requestAnimationFrame !== 'function') return markStartup(step)
  requestAnimationFrame(() => setTimeout(() => markStartup(step), 0))
}
