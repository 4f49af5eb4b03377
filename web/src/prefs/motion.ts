// Reduced motion (the system's wish unless the user overrides it) and the timing constants of
// every animation of the page.
import { useSyncExternalStore } from 'react'

const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)'
export const REDUCED_MOTION_ATTR = 'data-reduced-motion'

interface MediaQueryLike {
  matches: boolean
  addEventListener?(type: 'change', listener: () => void): void
  addListener?(listener: () => void): void
}

interface ReducedMotionEnv {
  /** The element that carries the attribute (the document's root). */
  root?: { setAttribute(name: string, value: string): void; removeAttribute(name: string): void }
  /** The system query, where media queries exist. */
  media?: MediaQueryLike
}

interface ReducedMotionController {
  isReduced(): boolean
  setOverride(value: boolean | null): void
  subscribe(listener: () => void): () => void
  /** Re-reads the system query and applies the result. */
  refresh(): void
}

export function createReducedMotion(env: ReducedMotionEnv): ReducedMotionController {
  let reduced = false
  let override: boolean | null = null
  const listeners = new Set<() => void>()

  const apply = () => {
    const next = override !== null ? override : !!env.media?.matches
    if (next) env.root?.setAttribute(REDUCED_MOTION_ATTR, '')
    else env.root?.removeAttribute(REDUCED_MOTION_ATTR)
    if (next !== reduced) {
      reduced = next
      for (const l of [...listeners]) l()
    }
  }

  if (env.media) {
    if (env.media.addEventListener) env.media.addEventListener('change', apply)
    else env.media.addListener?.(apply)
  }
  apply()

  return {
    isReduced: () => reduced,
    setOverride(value) {
      override = value
      apply()
    },
    subscribe(listener) {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
    refresh: apply,
  }
}

function browserEnv(): ReducedMotionEnv {
  if (typeof window === 'undefined' || typeof document === 'undefined') return {}
  let media: MediaQueryLike | undefined
  try {
    media = typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION_QUERY) : undefined
  } catch {
    media = undefined
  }
  return { root: document.documentElement, media }
}

const reducedMotion = createReducedMotion(browserEnv())

/** null follows the system; true reduces motion; false keeps full motion. */
export function setReducedMotionOverride(value: boolean | null): void {
  reducedMotion.setOverride(value)
}

function subscribeReducedMotion(listener: () => void): () => void {
  return reducedMotion.subscribe(listener)
}

function isReducedMotion(): boolean {
  return reducedMotion.isReduced()
}

/** The current reduced-motion flag for views; false when rendered outside a browser. */
export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReducedMotion, isReducedMotion, () => false)
}

// Motion tokens.

/** Seconds. */
export const durations = Object.freeze({ fast: 0.12, base: 0.2, slow: 0.3, page: 0.4, media: 0.5 })

export type CubicBezier = readonly [number, number, number, number]
export const easings = Object.freeze({
  out: [0, 0, 0.58, 1] as CubicBezier,
  expo: [0.22, 1, 0.36, 1] as CubicBezier,
  inOut: [0.42, 0, 0.58, 1] as CubicBezier,
})

/** Pixels. */
const shifts = Object.freeze({ sm: 4, md: 8 })

/** Seconds per item index. */
const stagger = 0.05

export const spring = Object.freeze({ type: 'spring' as const, stiffness: 260, damping: 30, mass: 0.9 })

export const exitPreset = Object.freeze({
  opacity: 0,
  y: -shifts.sm,
  transition: { duration: durations.base, ease: easings.out },
})

export type EntranceVariant = 'default' | 'quick' | 'page' | 'rise'

interface EntranceOptions {
  variant?: EntranceVariant
  index?: number
  reduced?: boolean
}

interface Entrance {
  /** false: the element starts at the target. */
  initial: false | { opacity: number; filter: string; y: number }
  animate: { opacity: 1; filter: string; y: 0; transitionEnd: { filter: 'none' } }
  transition: { duration: number; ease: CubicBezier; delay: number }
}

/** The entrance animation of an element (initial state, target, transition). */
export function entrance({ variant = 'default', index = 0, reduced = false }: EntranceOptions = {}): Entrance {
  const duration = variant === 'quick' ? durations.base : variant === 'page' ? durations.page : durations.slow
  const y = variant === 'rise' ? shifts.md : variant === 'quick' ? shifts.sm : 0
  const animate = { opacity: 1, filter: 'blur(0px)', y: 0, transitionEnd: { filter: 'none' } } as const
  if (reduced) return { initial: false, animate, transition: { duration: 0, ease: easings.out, delay: 0 } }
  return {
    initial: { opacity: 0, filter: 'blur(6px)', y },
    animate,
    transition: { duration, ease: easings.out, delay: Math.round(index * stagger * 1000) / 1000 },
  }
}

/** The fade of an overlay (a dialog's scrim, the palette): in and out quickly, or at once. */
export function overlayFade(reduced: boolean) {
  return reduced
    ? { initial: false as const, animate: { opacity: 1 }, exit: { opacity: 0, transition: { duration: 0 } } }
    : {
        initial: { opacity: 0 },
        animate: { opacity: 1, transition: { duration: durations.fast, ease: easings.expo } },
        exit: { opacity: 0, transition: { duration: durations.fast, ease: easings.expo } },
      }
}
