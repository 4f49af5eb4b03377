// Test hooks of the in-browser backend: make a method answer late, or fail a number of times, so
// that browser tests can show what the page does while it waits and when a call goes wrong.
import { BackendError } from '../backend'

export interface CallHooks {
  /** Every later call of `method` waits `ms` before it runs; 0 or less removes the delay. */
  delay(method: string, ms: number): void
  /** The next `times` calls of `method` fail with `code` (and do nothing). */
  fail(method: string, code: string, times?: number): void
  /** How many times `method` has been called since the page loaded (failed and delayed calls too). */
  count(method: string): number
  /** The arguments of the calls of `method` so far (the newest 1000), oldest first, failed and delayed ones too. */
  calls(method: string): unknown[][]
  /** When `method` last answered (a `performance.now()` time), or null before its first answer. */
  answeredAt(method: string): number | null
  /** How many calls of `method` (of every method without one) are still waiting for their answer. */
  pending(method?: string): number
  /**
   * The next `times` calls of `method` (every later one without it) wait until `release(method)`:
   * the page shows what it shows while the answer is out, for as long as the test needs.
   */
  hold(method: string, times?: number): void
  /** Lets the held calls of `method` go on, and ends the hold. */
  release(method: string): void
  /** Removes every delay, hold and pending failure (held calls go on). */
  clear(): void
  /** Wraps one method so that the hooks apply to it. */
  wrap<F extends (...args: never[]) => Promise<unknown>>(method: string, fn: F): F
}

/** How many calls of one method `calls` remembers. */
const KEPT_CALLS = 1000

export function createCallHooks(sleep: (ms: number) => Promise<void>): CallHooks {
  const delays = new Map<string, number>()
  const failures = new Map<string, { code: string; left: number }>()
  const counts = new Map<string, number>()
  const made = new Map<string, unknown[][]>()
  const answered = new Map<string, number>()
  const noteAnswer = (method: string) => answered.set(method, performance.now())
  const waiting = new Map<string, number>()
  const holds = new Map<string, { left: number; held: (() => void)[] }>()
  const release = (method: string) => {
    const hold = holds.get(method)
    holds.delete(method)
    for (const go of hold?.held ?? []) go()
  }
  /** Resolves when the hold on `method` (if any) lets this call go. */
  const passHold = (method: string): Promise<void> | null => {
    const hold = holds.get(method)
    if (!hold || hold.left <= 0) return null
    hold.left--
    return new Promise((go) => hold.held.push(go))
  }
  return {
    delay(method, ms) {
      if (!(ms > 0)) delays.delete(method)
      else delays.set(method, ms)
    },
    fail(method, code, times = 1) {
      if (!(times > 0)) failures.delete(method)
      else failures.set(method, { code, left: Math.floor(times) })
    },
    count: (method) => counts.get(method) ?? 0,
    calls: (method) => [...(made.get(method) ?? [])],
    answeredAt: (method) => answered.get(method) ?? null,
    pending(method) {
      if (method !== undefined) return waiting.get(method) ?? 0
      let all = 0
      for (const n of waiting.values()) all += n
      return all
    },
    hold(method, times = Infinity) {
      const hold = holds.get(method)
      if (hold) hold.left = times
      else holds.set(method, { left: times, held: [] })
    },
    release,
    clear() {
      delays.clear()
      failures.clear()
      for (const method of [...holds.keys()]) release(method)
    },
    wrap(method, fn) {
      return (async (...args: never[]) => {
        counts.set(method, (counts.get(method) ?? 0) + 1)
        let list = made.get(method)
        if (!list) made.set(method, (list = []))
        let copy: unknown[]
        try {
          copy = structuredClone(args) as unknown[]
        } catch {
          copy = [...args]
        }
        list.push(copy)
        if (list.length > KEPT_CALLS) list.splice(0, list.length - KEPT_CALLS)
        waiting.set(method, (waiting.get(method) ?? 0) + 1)
        try {
          await passHold(method)
          const ms = delays.get(method)
          if (ms !== undefined) await sleep(ms)
          const failure = failures.get(method)
          if (failure) {
            if (--failure.left <= 0) failures.delete(method)
            throw new BackendError(failure.code, `simulated failure of ${method}`)
          }
          return await fn(...args)
        } finally {
          waiting.set(method, (waiting.get(method) ?? 1) - 1)
          noteAnswer(method)
        }
      }) as unknown as typeof fn
    },
  }
}

/** Puts every asynchronous method of `target` (own data properties only) behind the hooks. */
export function hookMethods(target: object, hooks: CallHooks, skip: ReadonlySet<string>): void {
  for (const name of Object.keys(target)) {
    if (skip.has(name)) continue
    const desc = Object.getOwnPropertyDescriptor(target, name)
    if (!desc || typeof desc.value !== 'function') continue
    Object.defineProperty(target, name, { ...desc, value: hooks.wrap(name, desc.value) })
  }
}
