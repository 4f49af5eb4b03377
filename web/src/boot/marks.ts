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
