// Keyboard and focus behaviour of a notice card, and progress that repaints at most once a frame.
import { useCallback, useEffect, useRef, useState, type FocusEvent, type RefObject } from 'react'
import type { StoreApi } from 'zustand/vanilla'

interface NoticeFrameOptions {
  onClose(): void
  /** Enter on the card itself (not on a control inside it). */
  onReturn(): void
}

interface NoticeFrame {
  /** Runs the close action, then gives the focus back to where it came from. */
  close(): void
  /** The same with another action (the card's main button). */
  leave(action: () => unknown): void
  frameProps: {
    ref: RefObject<HTMLElement | null>
    tabIndex: -1
    onFocus(event: FocusEvent<HTMLElement>): void
  }
}

function composing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229
}

export function useNoticeFrame({ onClose, onReturn }: NoticeFrameOptions): NoticeFrame {
  const ref = useRef<HTMLElement | null>(null)
  const cameFrom = useRef<HTMLElement | null>(null)
  const latest = useRef({ onClose, onReturn })
  useEffect(() => {
    latest.current = { onClose, onReturn }
  })

  const giveBack = useCallback(() => {
    const target = cameFrom.current
    cameFrom.current = null
    if (target && target.isConnected) target.focus({ preventScroll: true })
  }, [])

  const leave = useCallback(
    (action: () => unknown) => {
      action()
      giveBack()
    },
    [giveBack],
  )
  const close = useCallback(() => leave(() => latest.current.onClose()), [leave])

  const onFocus = useCallback((event: FocusEvent<HTMLElement>) => {
    const from = event.relatedTarget as HTMLElement | null
    const card = ref.current
    if (from && card && !card.contains(from)) cameFrom.current = from
  }, [])

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const card = ref.current
      const active = card?.ownerDocument.activeElement ?? null
      if (!card || !active || !card.contains(active) || composing(event)) return
      if (event.key === 'Escape') {
        event.stopPropagation()
        event.preventDefault()
        close()
      } else if (event.key === 'Enter' && !event.metaKey && !event.ctrlKey && !event.altKey && active === card) {
        event.stopPropagation()
        event.preventDefault()
        latest.current.onReturn()
      }
    }
    window.addEventListener('keydown', onKey, true)
    return () => window.removeEventListener('keydown', onKey, true)
  }, [close])

  return { close, leave, frameProps: { ref, tabIndex: -1, onFocus } }
}

/**
 * A slice of a store that re-renders the caller at most once per animation frame, however many
 * changes arrive in between (download progress can send many events a frame).
 */
export function useFrameSlice<S, T>(store: StoreApi<S>, select: (state: S) => T): T {
  const [value, setValue] = useState(() => select(store.getState()))
  const selectRef = useRef(select)
  useEffect(() => {
    selectRef.current = select
  })
  useEffect(() => {
    let frame: number | null = null
    const schedule = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (fn: () => void) => setTimeout(fn, 16) as unknown as number
    const cancel = typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame : (id: number) => clearTimeout(id)
    const unsubscribe = store.subscribe(() => {
      if (frame !== null) return
      frame = schedule(() => {
        frame = null
        setValue(() => selectRef.current(store.getState()))
      })
    })
    setValue(() => selectRef.current(store.getState()))
    return () => {
      unsubscribe()
      if (frame !== null) cancel(frame)
    }
  }, [store])
  return value
}
