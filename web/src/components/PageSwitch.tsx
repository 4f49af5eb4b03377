// The switch between views and between dates: the leaving page fades out (and 4 px upwards) while
// the new page's reveals play, except when switches come faster than 150 ms apart (a held arrow
// key) or motion is reduced: then the old page goes at once and the new one shows without
// animation.
//
// The leaving page costs the frames of its fade nothing but compositing: it stays where it was, out
// of the flow (ExitInPlace), and its fade is one animation of the engine's own on its opacity and
// transform, so no script, style or layout work runs for it per frame. At most one page leaves at a
// time: a switch that comes while a page is still leaving drops that page at once, so that a long
// run of switches never piles up pages (each laid out and animated until it is gone).
import { createContext, useCallback, useContext, useLayoutEffect, useRef, useState, type ReactNode, type Ref } from 'react'
import { AnimatePresence, usePresence } from 'motion/react'
import { exitPreset, useReducedMotion, type CubicBezier } from '../prefs'
import { assignRef, ExitInPlace } from './ExitInPlace'

/** Switches closer together than this are instant. */
export const INSTANT_WITHIN_MS = 150

interface SwitchState {
  key: string
  generation: number
  instant: boolean
  /** Time of the last switch (ms), or -Infinity. */
  at: number
}

export function initialSwitch(key: string, reduced: boolean, parentInstant: boolean): SwitchState {
  return { key, generation: 0, instant: reduced || parentInstant, at: -Infinity }
}

/**
 * The switch state after `key` is asked for at `now`. A new generation drops every page of the
 * last one at once: on each instant switch.
 */
export function nextSwitch(state: SwitchState, key: string, now: number, reduced: boolean): SwitchState {
  if (key === state.key) return state
  const instant = reduced || now - state.at < INSTANT_WITHIN_MS
  return { key, generation: state.generation + (instant ? 1 : 0), instant, at: now }
}

const InstantContext = createContext(false)

/** True inside a page switch that is switching instantly: reveals appear without animation. */
export function useSwitchInstant(): boolean {
  return useContext(InstantContext)
}

const cubicBezier = ([a, b, c, d]: CubicBezier) => `cubic-bezier(${a}, ${b}, ${c}, ${d})`

/** The leave: opacity to 0 and 4 px upwards, over the base duration with the out easing. */
const LEAVE_KEYFRAMES: Keyframe[] = [
  { opacity: 1, transform: 'translateY(0px)' },
  { opacity: exitPreset.opacity, transform: `translateY(${exitPreset.y}px)` },
]
const LEAVE_MS = exitPreset.transition.duration * 1000
const LEAVING_STYLE = { pointerEvents: 'none' } as const

/**
 * Fades `element` out with an animation of the engine's own, then calls `done` (at once where the
 * engine has no such animations). Answers the cancel function, which does not call `done`.
 */
function fadeOut(element: HTMLElement, done: () => void): () => void {
  if (typeof element.animate !== 'function') {
    done()
    return () => {}
  }
  let over = false
  const animation = element.animate(LEAVE_KEYFRAMES, { duration: LEAVE_MS, easing: cubicBezier(exitPreset.transition.ease), fill: 'forwards' })
  const end = () => {
    if (over) return
    over = true
    done()
  }
  animation.finished.then(end, end)
  return () => {
    over = true
    animation.cancel()
  }
}

interface SwitchPageProps {
  pageKey: string
  className?: string
  /** The page's element, for ExitInPlace. */
  ref?: Ref<HTMLDivElement>
  children: ReactNode
}

/**
 * One page of the switch: the children's element, which fades out once its page has been left (a
 * page that comes back while it leaves is shown again at once).
 */
function SwitchPage({ pageKey, className, ref, children }: SwitchPageProps) {
  const [present, safeToRemove] = usePresence()
  const element = useRef<HTMLDivElement | null>(null)
  const setElement = useCallback(
    (node: HTMLDivElement | null) => {
      element.current = node
      assignRef(ref, node)
    },
    [ref],
  )
  useLayoutEffect(() => {
    if (present || !safeToRemove) return
    if (!element.current) return void safeToRemove()
    return fadeOut(element.current, safeToRemove)
  }, [present, safeToRemove])
  // A page on its way out lies over the new one: presses go through it to the page that stays.
  return (
    <div ref={setElement} className={className} data-page={pageKey} data-leaving={present ? undefined : ''} style={present ? undefined : LEAVING_STYLE}>
      {children}
    </div>
  )
}

interface Slot {
  /** Unique for each page shown (the same key may come back while its last page still leaves). */
  id: number
  key: string
  /** The page plays its reveals as it comes (not the first page, not after an instant switch). */
  reveal: boolean
}

interface PageSwitchProps {
  switchKey: string
  className?: string
  children: ReactNode
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now())

export function PageSwitch({ switchKey, className, children }: PageSwitchProps) {
  const reduced = useReducedMotion()
  const parentInstant = useSwitchInstant()
  const [state, setState] = useState(() => initialSwitch(switchKey, reduced, parentInstant))
  // The page shown and the one leaving, if any.
  const [pages, setPages] = useState<{ shown: Slot; leaving: Slot | null }>(() => ({ shown: { id: 0, key: switchKey, reveal: false }, leaving: null }))
  let shown = state
  let slots = pages
  if (switchKey !== state.key) {
    shown = nextSwitch(state, switchKey, now(), reduced)
    const instant = shown.instant || parentInstant
    const id = Math.max(pages.shown.id, pages.leaving?.id ?? 0) + 1
    if (instant) slots = { shown: { id, key: switchKey, reveal: false }, leaving: null }
    else if (pages.leaving?.key === switchKey) slots = { shown: pages.leaving, leaving: pages.shown }
    else slots = { shown: { id, key: switchKey, reveal: true }, leaving: pages.shown }
    setState(shown)
    setPages(slots)
  }
  const instant = shown.instant || parentInstant
  const gone = (id: number) => setPages((p) => (p.leaving?.id === id ? { ...p, leaving: null } : p))
  const page = (slot: Slot, present: boolean) => (
    // A presence of its own for each page: its leave ends on its own, whatever the next page does.
    <AnimatePresence key={slot.id} initial={slot.reveal} onExitComplete={() => gone(slot.id)}>
      {present ? (
        <ExitInPlace key={slot.key}>
          <SwitchPage pageKey={slot.key} className={className}>
            {children}
          </SwitchPage>
        </ExitInPlace>
      ) : null}
    </AnimatePresence>
  )
  return (
    <InstantContext.Provider value={instant}>
      {slots.leaving ? [page(slots.leaving, false), page(slots.shown, true)] : [page(slots.shown, true)]}
    </InstantContext.Provider>
  )
}
