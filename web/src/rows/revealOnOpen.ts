// An editor opened on a row near the bottom of the page would sit partly below the visible part
// of its scrolling view (under the status bar). While it opens, its row is kept in view.
import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react'

/**
 * Scrolls the row holding the editor at `ref` into view (nearest edge) when the editor opens and
 * again whenever the row's size changes while it grows in, until the answered function is called
 * (when the grow-in has finished; it reveals the row once more). Under reduced motion the editor
 * opens at its full size, so `growing` is false and the first reveal is the only one.
 */
export function useRevealOnOpen(ref: RefObject<HTMLElement | null>, growing: boolean): () => void {
  const stop = useRef<() => void>(() => undefined)
  useLayoutEffect(() => {
    const el = ref.current
    const row = el?.closest<HTMLElement>('[data-row-id]') ?? el
    if (!row) return
    const reveal = () => row.scrollIntoView?.({ block: 'nearest' })
    reveal()
    if (!growing || typeof ResizeObserver === 'undefined') return
    const observer = new ResizeObserver(reveal)
    observer.observe(row)
    // The grow-in's last frame can end it before the observer has seen that frame's size: one
    // reveal more at the end keeps the full-grown row in view.
    stop.current = () => {
      observer.disconnect()
      reveal()
    }
    return () => observer.disconnect()
    // Only on opening: a later change of motion settings does not start it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ref])
  return useCallback(() => stop.current(), [])
}
