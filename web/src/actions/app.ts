// What the App root installs: its own actions, and inside the desktop program the menu, the close
// hook and the title-bar drag.
import { useEffect } from 'react'
import { type DesktopShell, findDesktopShell, isDesktop } from '../backend'
import type { LocaleStore } from '../i18n'
import type { NavStore } from '../stores'
import { installAppMenu } from './appMenu'
import { actionRegistry, type ActionRegistry } from './registry'
import { createAppFlows, installTitleBarDrag, installWindowHooks, type FlushAllAutosaves } from './windowHooks'

/** The desktop program's shell, or null in a plain browser. */
const desktopShell: DesktopShell | null = isDesktop ? findDesktopShell() : null

const appFlows = createAppFlows({ shell: desktopShell })

/** The handler of `app.quit`: saves pending notes, then closes the window (ending the program). */
const quitApp = (): Promise<void> => appFlows.quitApp()
/** Saves pending notes and starts the program again (reloads the page in a plain browser). */
export const relaunchApp = (): Promise<void> => appFlows.relaunchApp()

/** What the App root's own actions do. */
interface RootActionDeps {
  undo(): unknown
  redo(): unknown
  backup(): unknown
  exportMarkdown(): unknown
  exportJson(): unknown
  revealNotices(): unknown
  quit?: () => Promise<void>
}

/** Registers edit.undo/redo, the data actions, help.notices and app.quit; answers the disposer. */
export function registerRootActions(deps: RootActionDeps, registry: ActionRegistry = actionRegistry): () => void {
  const quit = deps.quit ?? quitApp
  const removers = [
    registry.registerAction('edit.undo', () => void deps.undo()),
    registry.registerAction('edit.redo', () => void deps.redo()),
    registry.registerAction('data.backup', () => void deps.backup()),
    registry.registerAction('data.exportMarkdown', () => void deps.exportMarkdown()),
    registry.registerAction('data.exportJson', () => void deps.exportJson()),
    registry.registerAction('help.notices', () => void deps.revealNotices()),
    registry.registerAction('app.quit', () => {
      quit().catch((err) => console.error('[window] quit failed', err))
    }),
  ]
  return () => {
    for (const remove of removers) remove()
  }
}

interface DesktopIntegrationDeps {
  locales: LocaleStore
  nav: NavStore
  shell?: DesktopShell | null
  flush?: FlushAllAutosaves
  registry?: ActionRegistry
}

/**
 * Inside the desktop program: the application menu, the close hook and the title-bar drag.
 * Nothing in a plain browser. Answers the disposer.
 */
export function installDesktopIntegration(deps: DesktopIntegrationDeps): () => void {
  const shell = deps.shell === undefined ? desktopShell : deps.shell
  if (!shell) return () => {}
  const menu = installAppMenu({ shell, locales: deps.locales, nav: deps.nav, registry: deps.registry })
  const removeClose = installWindowHooks({ shell, flush: deps.flush })
  const removeDrag = installTitleBarDrag(shell)
  return () => {
    menu.dispose()
    removeClose()
    removeDrag()
  }
}

/** `installDesktopIntegration` for as long as the calling component (the App root) is mounted. */
export function useDesktopIntegration(locales: LocaleStore, nav: NavStore): void {
  useEffect(() => installDesktopIntegration({ locales, nav }), [locales, nav])
}
