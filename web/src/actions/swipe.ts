// Horizontal trackpad swipes step the day: one step per gesture, none within 350 ms of the last.
import { useEffect } from 'react'
import { actionRegistry, type ActionRegistry } from './registry'

/** A pause longer than this starts a new gesture. */
const SWIPE_GAP_MS = 120
const SWIPE_DISTANCE = 60
const SWIPE_COOLDOWN_MS = 350

interface SwipeState {
  dx: number
  absX: number
  absY: number
  last: number
  fired: boolean
  cooldownUntil: number
}

export function initialSwipeState(): SwipeState {
  return {
    dx: 0,
    absX: 0,
    absY: 0,
    last: Number.NEGATIVE_INFINITY,
    fired: false,
    cooldownUntil: Number.NEGATIVE_INFINITY,
  }
}

export interface WheelSample {
  deltaX: number
  deltaY: number
  /** Pinch zoom arrives as a wheel event with Control held. */
  ctrlKey: boolean
  t: number
}

/**
 * Feeds one wheel event into the state (changing it) and answers the step it fires: +1 (next day),
 * −1 (previous day) or 0.
 */
export function swipeStep(state: SwipeState, e: WheelSample): -1 | 0 | 1 {
  if (e.ctrlKey) return 0
  if (e.t - state.last > SWIPE_GAP_MS) {
    state.dx = 0
    state.absX = 0
    state.absY = 0
    state.fired = false
  }
  state.last = e.t
  state.dx += e.deltaX
  state.absX += Math.abs(e.deltaX)
  state.absY += Math.abs(e.deltaY)
  if (state.fired || e.t < state.cooldownUntil) return 0
  if (Math.abs(state.dx) < SWIPE_DISTANCE || !(state.absX > 1.5 * state.absY)) return 0
  state.fired = true
  state.cooldownUntil = e.t + SWIPE_COOLDOWN_MS
  return state.dx > 0 ? 1 : -1
}

function eventTime(event: Event): number {
  const stamp = event.timeStamp
  if (typeof stamp === 'number' && stamp > 0) return stamp
  return typeof performance !== 'undefined' ? performance.now() : Date.now()
}

/** Installs the swipe rule on `element` (a passive wheel listener); answers its remover. */
export function installSwipeNavigation(
  element: Pick<HTMLElement, 'addEventListener' | 'removeEventListener'>,
  registry: ActionRegistry = actionRegistry,
): () => void {
  const state = initialSwipeState()
  const listener = (event: Event) => {
    const wheel = event as WheelEvent
    const step = swipeStep(state, { deltaX: wheel.deltaX, deltaY: wheel.deltaY, ctrlKey: wheel.ctrlKey, t: eventTime(event) })
    if (step !== 0) registry.runAction(step > 0 ? 'nav.nextDay' : 'nav.prevDay', 'ui')
  }
  element.addEventListener('wheel', listener, { passive: true })
  return () => element.removeEventListener('wheel', listener)
}

/** Keeps the swipe rule on `element` while it is set and `enabled` holds (the day view). */
export function useSwipeNavigation(element: HTMLElement | null, enabled: boolean, registry?: ActionRegistry): void {
  useEffect(() => {
    if (!element || !enabled) return undefined
    return installSwipeNavigation(element, registry)
  }, [element, enabled, registry])
}
