// The desktop program's window and menu operations, and the three desktop commands that are not
// Backend methods. This is the page's one module for them; tests hand in a fake `DesktopShell`.
import { findBridge, type Bridge } from './bridge'
import { invokeCommand, subscribeBridgeEvent } from './desktop'
import { BackendError } from './errors'
import { IPC } from './codes'

type ShellCommand =
  | 'app_relaunch'
  | 'open_link'
  | 'titlebar_double_click'
  | 'shell:menu.set'
  | 'shell:menu.set_enabled'
  | 'shell:window.close'
  | 'shell:window.close_ready'
  | 'shell:window.start_dragging'
  | 'shell:app.version'

/** Events the desktop program sends the page about its window and menu. */
export const EVENT_MENU = 'menu-event'
export const EVENT_CLOSE_REQUESTED = 'close-requested'

/** Runs a shell command; fails with a BackendError ("ipc" when there is no desktop program). */
export function invokeShell(
  command: ShellCommand,
  payload: Record<string, unknown> = {},
  bridge: Bridge | null = findBridge(),
): Promise<unknown> {
  if (!bridge) return Promise.reject(new BackendError(IPC, `${command} needs the Quillary program`))
  return invokeCommand(bridge, command, payload)
}

export const openLink = (url: string, bridge?: Bridge | null) => invokeShell('open_link', { url }, bridge)

// ---- the menu bar as sent to the desktop program ----

export type MenuItemWire =
  | { kind: 'separator' }
  | {
      kind: 'predefined'
      id: string
      /** The standard item kind, such as "About", "Copy" or "CloseWindow". */
      predefined: string
      label: string
      /** The About item only: what its panel shows. */
      about?: { name: string; version: string; credits: string }
    }
  | { kind: 'action'; id: string; label: string; accelerator?: string; enabled: boolean }

interface SubmenuWire {
  id: string
  label: string
  role?: 'window' | 'help'
  items: MenuItemWire[]
}

/** `shell:menu.set` replaces the whole bar (the program releases the previous one). */
export interface MenuBarWire {
  menu: SubmenuWire[]
}

/** What the page asks of the desktop program's window and menu. */
export interface DesktopShell {
  setMenu(bar: MenuBarWire): Promise<void>
  setMenuItemEnabled(id: string, enabled: boolean): Promise<void>
  /** Activations of action items, by item id. Answers the unsubscribe function. */
  onMenuItem(handler: (id: string) => void): () => void
  /**
   * The window was asked to close. The program waits for `closeReady` (and closes anyway after a
   * few seconds). Answers the unsubscribe function.
   */
  onCloseRequested(handler: () => void): () => void
  closeReady(): Promise<void>
  /** Asks the window to close: the close request above runs first. */
  closeWindow(): Promise<void>
  startDragging(): Promise<void>
  titlebarDoubleClick(): Promise<void>
  relaunch(): Promise<void>
  appVersion(): Promise<string>
}

export function createDesktopShell(bridge: Bridge): DesktopShell {
  const run = async (command: ShellCommand, payload: Record<string, unknown> = {}) => {
    await invokeCommand(bridge, command, payload)
  }
  return {
    setMenu: (bar) => run('shell:menu.set', { menu: bar.menu }),
    setMenuItemEnabled: (id, enabled) => run('shell:menu.set_enabled', { id, enabled }),
    onMenuItem: (handler) =>
      subscribeBridgeEvent(bridge, EVENT_MENU, (e) => {
        const id = (e?.payload as { id?: unknown } | null | undefined)?.id
        if (typeof id === 'string') handler(id)
      }),
    onCloseRequested: (handler) => subscribeBridgeEvent(bridge, EVENT_CLOSE_REQUESTED, () => handler()),
    closeReady: () => run('shell:window.close_ready'),
    closeWindow: () => run('shell:window.close'),
    startDragging: () => run('shell:window.start_dragging'),
    titlebarDoubleClick: () => run('titlebar_double_click'),
    relaunch: () => run('app_relaunch'),
    async appVersion() {
      const value = await invokeCommand(bridge, 'shell:app.version', {})
      if (typeof value !== 'string' || value === '') throw new BackendError(IPC, 'no version from the Quillary program')
      return value
    },
  }
}

/** The desktop program's shell, or null in a plain browser. */
export function findDesktopShell(bridge: Bridge | null = findBridge()): DesktopShell | null {
  return bridge ? createDesktopShell(bridge) : null
}
