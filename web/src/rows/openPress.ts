// Opening a row with the pointer: a press on the row records where it started, and its release
// opens the row unless the pointer moved more than 4 px in between (a drag never opens a row).
//
// The release is heard on the window rather than on the row. A press outside an open editor saves
// that editor at once, which folds it away and can move the pressed row from under the pointer
// before the release: the click would then land on whatever came under the pointer, and the row
// pressed would not open.
import { useEffect, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react'
import { isPrimaryPress } from '../model'

/** Moves of more than this many pixels between press and release are drags, not clicks. */
const OPEN_SLOP_PX = 4

/** The handlers that open a row; none when there is nothing to open. */
export function useOpenPress(onOpen: (() => void) | undefined) {
  const latest = useRef(onOpen)
  latest.current = onOpen
  const stop = useRef<(() => void) | null>(null)
  useEffect(() => () => stop.current?.(), [])
  if (!onOpen) return {}
  return {
    onPointerDown(e: ReactPointerEvent) {
      stop.current?.()
      if (!isPrimaryPress(e)) return
      const start = { x: e.clientX, y: e.clientY, id: e.pointerId }
      const end = () => {
        window.removeEventListener('pointerup', up, true)
        window.removeEventListener('pointercancel', cancel, true)
        stop.current = null
      }
      const up = (u: PointerEvent) => {
        if (u.pointerId !== start.id) return
        end()
        if (Math.hypot(u.clientX - start.x, u.clientY - start.y) <= OPEN_SLOP_PX) latest.current?.()
      }
      const cancel = (c: PointerEvent) => {
        if (c.pointerId === start.id) end()
      }
      window.addEventListener('pointerup', up, true)
      window.addEventListener('pointercancel', cancel, true)
      stop.current = end
    },
    onClick(e: ReactMouseEvent) {
      // A click that no press came before (the keyboard, assistive technology) opens at once.
      if (e.detail === 0) latest.current?.()
    },
  }
}
