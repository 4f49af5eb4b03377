// The switch between views and between dates: the leaving page fades out while the new page's
// reveals play, except when switches come faster than 150 ms apart (a held arrow key), which drop
// the old page at once and show the new one without animation. A switch that drops its leaving
// page (`leaving="drop"`) removes it at once every time and only the new page's reveals play: the
// day page, whose date switches come in long runs, so that no faded-out pages pile up while the
// engine is busy (each one is laid out, taken out of the flow and animated until it is gone).
// The leaving page stays where it was, out of the flow, through ExitInPlace (no style sheet).
import { createContext, useContext, useState, type ReactNode } from 'react'
import { AnimatePresence, motion } from 'motion/react'
import { durations, easings, exitPreset, useReducedMotion } from '../prefs/motion'
import { ExitInPlace } from './ExitInPlace'

/** Switches closer together than this are instant. */
export const INSTANT_WITHIN_MS = 150

export interface SwitchState {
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
 * last one at once: on each instant switch, and on every switch when `dropLeaving`.
 */
export function nextSwitch(state: SwitchState, key: string, now: number, reduced: boolean, dropLeaving = false): SwitchState {
  if (key === state.key) return state
  const instant = reduced || now - state.at < INSTANT_WITHIN_MS
  return { key, generation: state.generation + (instant || dropLeaving ? 1 : 0), instant, at: now }
}

const InstantContext = createContext(false)

/** True inside a page switch that is switching instantly: reveals appear without animation. */
export function useSwitchInstant(): boolean {
  return useContext(InstantContext)
}

export interface PageSwitchProps {
  switchKey: string
  className?: string
  /** "fade" (the default): the leaving page fades out over the new one; "drop": it goes at once. */
  leaving?: 'fade' | 'drop'
  children: ReactNode
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now())

export function PageSwitch({ switchKey, className, leaving = 'fade', children }: PageSwitchProps) {
  const reduced = useReducedMotion()
  const parentInstant = useSwitchInstant()
  const [state, setState] = useState(() => initialSwitch(switchKey, reduced, parentInstant))
  let shown = state
  if (switchKey !== state.key) {
    shown = nextSwitch(state, switchKey, now(), reduced, leaving === 'drop')
    setState(shown)
  }
  const instant = shown.instant || parentInstant
  const exit = reduced ? { opacity: 0, transition: { duration: 0 } } : { ...exitPreset, transition: { duration: durations.base, ease: easings.out } }
  return (
    <InstantContext.Provider value={instant}>
      {/* The first page appears without its reveals. A page that starts a new generation after a
          switch plays them (unless the switch is instant), as it would inside the same one. */}
      <AnimatePresence key={shown.generation} initial={leaving === 'drop' && shown.at !== -Infinity}>
        <ExitInPlace key={shown.key}>
          <motion.div className={className} data-page={shown.key} exit={exit}>
            {children}
          </motion.div>
        </ExitInPlace>
      </AnimatePresence>
    </InstantContext.Provider>
  )
}
