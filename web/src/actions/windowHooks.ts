// The window's close hook, quit and relaunch (each saves pending note edits first), and the
// title-bar drag region.
import type { DesktopShell } from '../backend'

/** Saves every pending note edit; resolves (never rejects) within its timeout. */
export type FlushAllAutosaves = (timeoutMs?: number) => Promise<unknown>

/** A close waits at most this long for pending notes. */
const CLOSE_FLUSH_MS = 2000

let flushProvider: FlushAllAutosaves = async () => {}

/** The note layer hands in its flush here once it has loaded. */
export function provideFlushAllAutosaves(flush: FlushAllAutosaves): void {
  flushProvider = flush
}

/** Runs the flush, but never waits longer than `ms` (nor throws), whatever the flush does. */
function flushWithin(flush: FlushAllAutosaves, ms: number = CLOSE_FLUSH_MS): Promise<void> {
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ms)
    const done = () => {
      clearTimeout(timer)
      resolve()
    }
    let pending: Promise<unknown>
    try {
      pending = Promise.resolve(flush(ms))
    } catch (err) {
      pending = Promise.reject(err)
    }
    pending.then(done, (err) => {
      console.error('[window] saving notes failed', err)
      done()
    })
  })
}

interface WindowHookDeps {
  shell: DesktopShell
  flush?: FlushAllAutosaves
}

/**
 * Answers every close request of the window once pending notes are saved (2000 ms at most), so
 * the window closes. Answers the remover.
 */
export function installWindowHooks({ shell, flush }: WindowHookDeps): () => void {
  try {
    return shell.onCloseRequested(() => {
      void flushWithin(flush ?? flushProvider)
        .then(() => shell.closeReady())
        .catch((err) => console.error('[window] close hook failed', err))
    })
  } catch (err) {
    console.error('[window] close hook failed', err)
    return () => {}
  }
}

interface AppFlowDeps {
  /** Null in a plain browser. */
  shell: DesktopShell | null
  flush?: FlushAllAutosaves
  /** Reloads the page (a relaunch in a plain browser). */
  reload?: () => void
}

interface AppFlows {
  /** Saves notes, then closes the window (which ends the program). In a browser only saves. */
  quitApp(): Promise<void>
  /** Saves notes, then starts the program again; in a browser reloads the page. */
  relaunchApp(): Promise<void>
  quitting(): boolean
  relaunching(): boolean
}

export function createAppFlows(deps: AppFlowDeps): AppFlows {
  let quitting = false
  let relaunching = false
  const flush = () => flushWithin(deps.flush ?? flushProvider)
  const reload = deps.reload ?? (() => window.location.reload())

  return {
    async quitApp() {
      await flush()
      const shell = deps.shell
      if (!shell) return
      quitting = true
      try {
        await shell.closeWindow()
      } catch (err) {
        quitting = false
        throw err
      }
    },
    async relaunchApp() {
      const shell = deps.shell
      if (!shell) {
        reload()
        return
      }
      if (relaunching || quitting) return
      relaunching = true
      try {
        await flush()
        await shell.relaunch()
      } finally {
        relaunching = false
      }
    },
    quitting: () => quitting,
    relaunching: () => relaunching,
  }
}

/** The strip at the top of the window that drags it. */
const TITLEBAR_HEIGHT = 56

const NO_DRAG_SELECTOR = [
  'button',
  'a',
  'input',
  'select',
  'textarea',
  'label',
  'ul',
  'ol',
  '[role="radio"]',
  '[role="button"]',
  '[role="dialog"]',
  '[role="listbox"]',
  '[role="menu"]',
  '[role="grid"]',
  '[contenteditable]',
  '[data-no-drag]',
  '.vn-scrim',
  '.vn-dialog',
  '.qy-pop',
].join(', ')

const DRAG_SELECTOR = '.qy-titlebar, .qy-corner, .qy-activity__bar'

type PressLike = Pick<MouseEvent, 'button' | 'ctrlKey' | 'pageY' | 'target' | 'detail'>

/** What a press does in the title bar: nothing, a window drag, or the double-click action. */
export function titleBarPress(event: PressLike): 'none' | 'drag' | 'double' {
  if (event.button !== 0 || event.ctrlKey) return 'none'
  if (!(event.pageY >= 0 && event.pageY < TITLEBAR_HEIGHT)) return 'none'
  const target = event.target as Element | null
  if (!target || typeof target.closest !== 'function') return 'none'
  if (target.closest(NO_DRAG_SELECTOR)) return 'none'
  if (!target.closest(DRAG_SELECTOR)) return 'none'
  return event.detail === 2 ? 'double' : 'drag'
}

/** Installs the title-bar press handler (window, capture phase); answers its remover. */
export function installTitleBarDrag(
  shell: DesktopShell,
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
): () => void {
  const listener = (event: Event) => {
    const what = titleBarPress(event as MouseEvent)
    if (what === 'none') return
    event.preventDefault()
    const run = what === 'double' ? shell.titlebarDoubleClick() : shell.startDragging()
    run.catch((err) => console.error('[window] drag', err))
  }
  target.addEventListener('mousedown', listener, true)
  return () => target.removeEventListener('mousedown', listener, true)
}
