// The switch between views and between dates: the leaving page fades out while the new page's
// reveals play, except when switches come faster than 150 ms apart (a held arrow key), which drop
// the old page at once and show the new one without animation.
import { createContext, useContext, useState, type ReactNode } from 'react'
import { AnimatePresence, motion } from 'motion/react'
import { durations, easings, exitPreset, useReducedMotion } from '../prefs/motion'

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

/** The switch state after `key` is asked for at `now`. */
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

export interface PageSwitchProps {
  switchKey: string
  className?: string
  children: ReactNode
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now())

export function PageSwitch({ switchKey, className, children }: PageSwitchProps) {
  const reduced = useReducedMotion()
  const parentInstant = useSwitchInstant()
  const [state, setState] = useState(() => initialSwitch(switchKey, reduced, parentInstant))
  let shown = state
  if (switchKey !== state.key) {
    shown = nextSwitch(state, switchKey, now(), reduced)
    setState(shown)
  }
  const instant = shown.instant || parentInstant
  const exit = reduced ? { opacity: 0, transition: { duration: 0 } } : { ...exitPreset, transition: { duration: durations.base, ease: easings.out } }
  return (
    <InstantContext.Provider value={instant}>
      <AnimatePresence key={shown.generation} mode="popLayout" initial={false}>
        <motion.div key={shown.key} className={className} data-page={shown.key} exit={exit}>
          {children}
        </motion.div>
      </AnimatePresence>
    </InstantContext.Provider>
  )
}
