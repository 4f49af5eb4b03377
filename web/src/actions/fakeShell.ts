// A recording stand-in for the desktop shell, for tests and benchmarks.
import type { DesktopShell, MenuBarWire } from '../backend'

interface FakeShell extends DesktopShell {
  /** The bar in place now, and how many earlier bars were replaced (released). */
  current: MenuBarWire | null
  sets: number
  released: number
  enabledCalls: Array<{ id: string; enabled: boolean }>
  calls: string[]
  /** Sends an activation of the item with this id, as the desktop program does. */
  activate(id: string): void
  requestClose(): void
  version: string | Error
  /** When set, menu.set waits for this before it answers. */
  setGate: Promise<void> | null
}

export function createFakeShell(): FakeShell {
  const menuHandlers = new Set<(id: string) => void>()
  const closeHandlers = new Set<() => void>()
  const shell: FakeShell = {
    current: null,
    sets: 0,
    released: 0,
    enabledCalls: [],
    calls: [],
    version: '9.9.9',
    setGate: null,
    async setMenu(bar) {
      shell.calls.push('menu.set')
      if (shell.setGate) await shell.setGate
      if (shell.current) shell.released++
      shell.current = structuredClone(bar)
      shell.sets++
    },
    async setMenuItemEnabled(id, enabled) {
      shell.enabledCalls.push({ id, enabled })
    },
    onMenuItem(handler) {
      menuHandlers.add(handler)
      return () => menuHandlers.delete(handler)
    },
    onCloseRequested(handler) {
      closeHandlers.add(handler)
      return () => closeHandlers.delete(handler)
    },
    async closeReady() {
      shell.calls.push('window.close_ready')
    },
    async closeWindow() {
      shell.calls.push('window.close')
    },
    async startDragging() {
      shell.calls.push('window.start_dragging')
    },
    async titlebarDoubleClick() {
      shell.calls.push('titlebar_double_click')
    },
    async relaunch() {
      shell.calls.push('app_relaunch')
    },
    async appVersion() {
      if (shell.version instanceof Error) throw shell.version
      return shell.version
    },
    activate(id) {
      for (const h of [...menuHandlers]) h(id)
    },
    requestClose() {
      for (const h of [...closeHandlers]) h()
    },
  }
  return shell
}
