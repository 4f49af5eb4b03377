// Keyboard functions shared by the views: input-method checks, window-level key hooks and the key
// rules of modal dialogs.
import { useEffect, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type RefObject } from 'react'

interface KeyLike {
  key?: string
  code?: string
  keyCode?: number
  isComposing?: boolean
  nativeEvent?: { isComposing?: boolean; keyCode?: number }
}

/** True while an input method is composing: the event says so, or its key code is 229. */
export function isComposing(e: KeyLike): boolean {
  return !!(e.isComposing || e.nativeEvent?.isComposing || e.keyCode === 229 || e.nativeEvent?.keyCode === 229)
}

/** Enter or the numeric keypad's Enter, while no composition is running. */
export function isEnterKey(e: KeyLike): boolean {
  return (e.key === 'Enter' || e.code === 'Enter' || e.code === 'NumpadEnter') && !isComposing(e)
}

/** While `active`, every key press on the window reaches `handler` first (capture phase). */
export function useWindowKeys(active: boolean, handler: (e: KeyboardEvent) => void): void {
  const latest = useRef(handler)
  latest.current = handler
  useEffect(() => {
    if (!active) return
    const listener = (e: KeyboardEvent) => latest.current(e)
    window.addEventListener('keydown', listener, true)
    return () => window.removeEventListener('keydown', listener, true)
  }, [active])
}

/** A mouse-down handler that keeps the focus where it is unless the press lands on `ref` itself. */
export function keepFocusOn(ref: RefObject<HTMLElement | null>) {
  return (e: ReactMouseEvent) => {
    if (e.target !== ref.current) e.preventDefault()
  }
}

/**
 * The pointer-down handler of a scrim: a press on the scrim itself (not on what it holds) calls
 * `close`, which gives the focus back. The press's default is prevented: otherwise the browser,
 * handling the press on an element that cannot take the focus, would move the focus to the body
 * right after it had been given back.
 */
export function scrimPress(close: () => void, enabled = true) {
  return (e: ReactPointerEvent) => {
    if (!enabled || e.target !== e.currentTarget) return
    e.preventDefault()
    close()
  }
}

const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'radio', 'submit', 'reset', 'image', 'file', 'range', 'color'])

/** A text area, a text-like input or editable content. */
function isFieldElement(el: Element | null): boolean {
  if (!el) return false
  if (el instanceof HTMLTextAreaElement) return true
  if (el instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(el.type)
  return (el as HTMLElement).isContentEditable === true
}

const TABBABLE = 'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), [tabindex]'

/** The container's tabbable elements in document order, leaving out hidden subtrees. */
function tabbablesIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(TABBABLE)].filter((el) => {
    if (el.tabIndex < 0) return false
    const hidden = el.closest('[data-hidden], [aria-hidden="true"]')
    return !hidden || !container.contains(hidden)
  })
}

/** Moves the focus one tabbable element on, wrapping round; answers false when there is none. */
export function cycleFocus(container: HTMLElement, backwards: boolean, focus: Element | null = document.activeElement): boolean {
  const list = tabbablesIn(container)
  if (list.length === 0) return false
  const i = focus ? list.indexOf(focus as HTMLElement) : -1
  let next: HTMLElement
  if (i < 0) next = backwards ? list[list.length - 1] : list[0]
  else next = list[(i + (backwards ? -1 : 1) + list.length) % list.length]
  next.focus()
  return true
}

interface DialogKeyOptions {
  onEscape(): void
  /** The button Enter presses when the focus is on no button. */
  primary?: RefObject<HTMLButtonElement | null>
}

/** The keyboard rules of a modal dialog, while `active` and the container exists. */
export function useDialogKeys(active: boolean, container: RefObject<HTMLElement | null>, options: DialogKeyOptions): void {
  const latest = useRef(options)
  latest.current = options
  useWindowKeys(active, (e) => {
    const box = container.current
    if (!box) return
    const active = document.activeElement
    const focus = active && active !== box && box.contains(active) ? active : null
    const field = isFieldElement(focus)
    const stop = () => e.stopPropagation()
    if (isComposing(e)) {
      if (!field) stop()
      return
    }
    if (e.key === 'Escape') {
      stop()
      e.preventDefault()
      latest.current.onEscape()
      return
    }
    if (e.key === 'Tab') {
      stop()
      e.preventDefault()
      cycleFocus(box, e.shiftKey, focus)
      return
    }
    if (isEnterKey(e) && !e.metaKey && !e.ctrlKey && !e.altKey) {
      if (field) return
      stop()
      e.preventDefault()
      // A radio option is chosen by focus and Space, not by Enter: Enter there means the dialog's
      // own button, as in a form's radio group.
      if (focus instanceof HTMLButtonElement && !focus.disabled && focus.getAttribute('role') !== 'radio') focus.click()
      else latest.current.primary?.current?.click()
      return
    }
    if (!focus) {
      stop()
      if (active !== box && !e.metaKey && !e.ctrlKey) e.preventDefault()
    }
  })
  useEffect(() => {
    if (!active) return
    const swallow = (e: KeyboardEvent) => e.stopPropagation()
    document.addEventListener('keydown', swallow)
    return () => document.removeEventListener('keydown', swallow)
  }, [active])
}
