// The shell of the date and time pickers: a small dialog drawn into the body, placed beside its
// anchor before it is seen, closed by a press or scroll outside it and by Escape. While open it
// takes every key press at the window, so that the page's shortcuts do not run; the picker handles
// the keys through `onKey`.
import './components.css'
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { motion } from 'motion/react'
import { useReducedMotion } from '../prefs'
import { isComposing } from './keys'
import { blurIn } from './motion'
import { placePopover } from './placePopover'

/** The marker outside-press rules look for: presses inside a popover are not "outside". */
export const POPOVER_ATTR = 'data-qy-popover'

interface PopoverProps {
  anchor: RefObject<HTMLElement | null>
  label: string
  className?: string
  onClose(): void
  /** Every key press while open (not during a composition); it has already been stopped. */
  onKey?(e: KeyboardEvent): void
  /** Called once the popover has been placed (and is visible). */
  onPlaced?(el: HTMLDivElement): void
  children: ReactNode
}

export function Popover({ anchor, label, className, onClose, onKey, onPlaced, children }: PopoverProps) {
  const reduced = useReducedMotion()
  const box = useRef<HTMLDivElement>(null)
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null)
  const latest = useRef({ onClose, onKey, onPlaced })
  latest.current = { onClose, onKey, onPlaced }

  useLayoutEffect(() => {
    const el = box.current
    if (!el) return
    const a = anchor.current?.getBoundingClientRect() ?? null
    setPlace(placePopover(a, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }))
  }, [anchor])

  const placed = place !== null
  useEffect(() => {
    if (placed && box.current) latest.current.onPlaced?.(box.current)
  }, [placed])

  useEffect(() => {
    const inside = (t: EventTarget | null) => t instanceof Node && !!box.current?.contains(t)
    const onPress = (e: PointerEvent) => {
      if (inside(e.target)) return
      if (e.target instanceof Node && anchor.current?.contains(e.target)) return
      latest.current.onClose()
    }
    const onScroll = (e: Event) => {
      if (!inside(e.target)) latest.current.onClose()
    }
    const onKeyDown = (e: KeyboardEvent) => {
      if (isComposing(e)) return
      e.stopPropagation()
      if (e.key === 'Escape') {
        e.preventDefault()
        latest.current.onClose()
        return
      }
      latest.current.onKey?.(e)
    }
    document.addEventListener('pointerdown', onPress, true)
    document.addEventListener('scroll', onScroll, true)
    window.addEventListener('keydown', onKeyDown, true)
    return () => {
      document.removeEventListener('pointerdown', onPress, true)
      document.removeEventListener('scroll', onScroll, true)
      window.removeEventListener('keydown', onKeyDown, true)
    }
  }, [anchor])

  const appear = blurIn(reduced)
  return createPortal(
    <motion.div
      ref={box}
      role="dialog"
      aria-modal="true"
      aria-label={label}
      tabIndex={-1}
      {...{ [POPOVER_ATTR]: '' }}
      className={['qy-pop', className].filter(Boolean).join(' ')}
      style={{ left: place?.left ?? 0, top: place?.top ?? 0, visibility: placed ? 'visible' : 'hidden' }}
      initial={appear.initial}
      animate={placed ? appear.animate : undefined}
    >
      {children}
    </motion.div>,
    document.body,
  )
}
