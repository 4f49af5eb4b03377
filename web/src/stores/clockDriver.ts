// Keeps "today" and the current minute right: across midnight while the window stays open, and on
// the next focus or visibility change after the computer slept.
import { useEffect } from 'react'
import { systemClock, type Clock } from '../calendar'
import { clockStore as defaultClockStore, type ClockStore } from './clock'
import { navStore as defaultNavStore, type NavStore } from './nav'

/** What the driver needs of the day cache. */
interface DayCacheLike {
  /** Reloads the days on screen (the cache limits how often). */
  revalidateVisible(): unknown
  /** Drops and reloads everything cached; today has changed. */
  invalidateAll(): unknown
}

interface ClockDriverEnv {
  window?: Pick<Window, 'addEventListener' | 'removeEventListener'>
  document?: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>
}

/** Milliseconds from `now` until one second after the next local midnight, at least 1000. */
export function msUntilAfterMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1, 0)
  return Math.max(1000, next.getTime() - now.getTime())
}

/** Milliseconds from `now` until the next full minute, at least 1. */
export function msUntilNextMinute(now: Date): number {
  return Math.max(1, 60000 - (now.getSeconds() * 1000 + now.getMilliseconds()))
}

function quietly(tag: string, fn: () => unknown): void {
  try {
    const r = fn()
    if (r instanceof Promise) r.catch((err) => console.warn(`[dayStore] ${tag} failed`, err))
  } catch (err) {
    console.warn(`[dayStore] ${tag} failed`, err)
  }
}

/** Starts the timers and listeners; answers the function that stops them all. */
export function startClockDriver(
  nav: NavStore,
  dayCache: DayCacheLike,
  clock: Clock = systemClock,
  clocks: ClockStore = defaultClockStore,
  env: ClockDriverEnv = {
    window: typeof window === 'undefined' ? undefined : window,
    document: typeof document === 'undefined' ? undefined : document,
  },
): () => void {
  let stopped = false
  let midnightTimer: ReturnType<typeof setTimeout> | undefined
  let minuteTimer: ReturnType<typeof setTimeout> | undefined

  const unsubscribe = nav.subscribe((state, prev) => {
    if (state.today !== prev.today) quietly('invalidateAll', () => dayCache.invalidateAll())
  })

  const armMidnight = () => {
    midnightTimer = setTimeout(() => {
      if (stopped) return
      nav.getState().syncToday(clock())
      armMidnight()
    }, msUntilAfterMidnight(clock()))
  }

  const armMinute = () => {
    minuteTimer = setTimeout(() => {
      if (stopped) return
      clocks.getState().tick(clock())
      armMinute()
    }, msUntilNextMinute(clock()))
  }

  const catchUp = () => {
    const now = clock()
    nav.getState().syncToday(now)
    clocks.getState().tick(now)
    quietly('revalidateVisible', () => dayCache.revalidateVisible())
  }
  const onFocus = () => catchUp()
  const onVisibility = () => {
    if (env.document?.visibilityState === 'visible') catchUp()
  }

  armMidnight()
  clocks.getState().tick(clock())
  armMinute()
  env.window?.addEventListener('focus', onFocus)
  env.document?.addEventListener('visibilitychange', onVisibility)

  return () => {
    if (stopped) return
    stopped = true
    clearTimeout(midnightTimer)
    clearTimeout(minuteTimer)
    env.window?.removeEventListener('focus', onFocus)
    env.document?.removeEventListener('visibilitychange', onVisibility)
    unsubscribe()
  }
}

/** Runs the clock driver while the component that calls it is mounted (the App root). */
export function useClockDriver(
  dayCache: DayCacheLike,
  nav: NavStore = defaultNavStore,
  clock: Clock = systemClock,
  clocks: ClockStore = defaultClockStore,
): void {
  useEffect(() => startClockDriver(nav, dayCache, clock, clocks), [dayCache, nav, clock, clocks])
}
