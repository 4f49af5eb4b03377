// The next idle moment, or the next turn of the event loop where idle callbacks do not exist
// (WebKitGTK has none).

/** Runs `run` when the browser is idle (at most `timeout` ms later); answers a cancel function. */
export function whenIdle(run: () => void, timeout: number): () => void {
  const w = typeof window === 'undefined' ? undefined : window
  if (w && typeof w.requestIdleCallback === 'function') {
    const id = w.requestIdleCallback(() => run(), { timeout })
    return () => w.cancelIdleCallback?.(id)
  }
  const id = setTimeout(run, 0)
  return () => clearTimeout(id)
}
