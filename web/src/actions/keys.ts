// The window key listener that turns shortcut rows into action runs.
import { useEffect } from 'react'
import { isMac } from '../backend'
import { actionRegistry, type ActionRegistry } from './registry'
import { matchShortcuts, shortcutTable, type ShortcutKeyEvent, type ShortcutRow } from './shortcuts'

interface KeyListenerOptions {
  registry?: ActionRegistry
  mac?: boolean
  table?: readonly ShortcutRow[]
}

type ShortcutEvent = ShortcutKeyEvent & Pick<KeyboardEvent, 'defaultPrevented' | 'preventDefault'>

/**
 * Handles one key-down: ignored when something already claimed it (default prevented); otherwise
 * the matching rows are tried in table order and the first whose action is registered runs, with
 * the default prevented. Rows of unregistered actions fall through to the next. Answers whether
 * the key was consumed.
 */
function handleShortcutKey(event: ShortcutEvent, options: KeyListenerOptions = {}): boolean {
  if (event.defaultPrevented) return false
  const registry = options.registry ?? actionRegistry
  for (const r of matchShortcuts(event, options.mac ?? isMac, options.table ?? shortcutTable)) {
    if (registry.runAction(r.action, 'key')) {
      event.preventDefault()
      return true
    }
  }
  return false
}

/** Installs the key listener on `target` (bubbling phase); answers its remover. */
export function installKeyboardShortcuts(
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
  options: KeyListenerOptions = {},
): () => void {
  const listener = (event: Event) => {
    handleShortcutKey(event as KeyboardEvent, options)
  }
  target.addEventListener('keydown', listener)
  return () => target.removeEventListener('keydown', listener)
}

/** Keeps the window key listener installed while the calling component (the App root) is mounted. */
export function useKeyboardShortcuts(options?: KeyListenerOptions): void {
  const registry = options?.registry
  const mac = options?.mac
  const table = options?.table
  useEffect(() => installKeyboardShortcuts(window, { registry, mac, table }), [registry, mac, table])
}
