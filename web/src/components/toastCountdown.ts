// The countdown of the toast on screen: it pauses while the pointer is over the toast and resumes
// with the time that is left.

export interface Countdown {
  pause(): void
  resume(): void
  stop(): void
}

interface Timers {
  now(): number
  set(fn: () => void, ms: number): unknown
  clear(handle: unknown): void
}

const defaultTimers: Timers = {
  now: () => Date.now(),
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
}

export function startCountdown(ms: number, onEnd: () => void, timers: Timers = defaultTimers): Countdown {
  let left = ms
  let startedAt = timers.now()
  let handle: unknown = timers.set(onEnd, left)
  let stopped = false
  return {
    pause() {
      if (stopped || handle === null) return
      timers.clear(handle)
      handle = null
      left = Math.max(0, left - (timers.now() - startedAt))
    },
    resume() {
      if (stopped || handle !== null) return
      startedAt = timers.now()
      handle = timers.set(onEnd, left)
    },
    stop() {
      stopped = true
      if (handle !== null) timers.clear(handle)
      handle = null
    },
  }
}
