// The theme on the document root (the stylesheet reads it) and on the desktop window.
import { findBridge, type Bridge } from '../backend'
import type { Theme } from '../backend'
import type { StoreApi } from 'zustand/vanilla'

/** The shell command that sets the window's theme (null: follow the system). */
export const WINDOW_SET_THEME = 'shell:window.set_theme'

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement, bridge: Bridge | null = findBridge()): void {
  if (theme === 'system') root.removeAttribute('data-theme')
  else root.setAttribute('data-theme', theme)
  if (!bridge) return
  try {
    bridge.invoke(WINDOW_SET_THEME, { theme: theme === 'system' ? null : theme }).catch(() => undefined)
  } catch {
    // The window keeps its theme; the page's colours already follow data-theme.
  }
}

/** Applies the settings' theme now and whenever it changes; answers the unsubscribe function. */
export function syncTheme(
  store: StoreApi<{ settings: { theme: Theme } }>,
  apply: (theme: Theme) => void = (theme) => applyTheme(theme),
): () => void {
  let last: Theme | undefined
  const update = () => {
    const theme = store.getState().settings.theme
    if (theme === last) return
    last = theme
    apply(theme)
  }
  update()
  return store.subscribe(update)
}
