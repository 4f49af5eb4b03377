// The navigation set of actions: day steps, today, the four list views and the settings view.
import type { NavStore } from '../stores'
import { actionRegistry, type ActionRegistry } from './registry'

/** How the settings view opens and closes (the data layer's versions also restore focus). */
interface SettingsViewOps {
  open(): void
  close(): void
  toggle(): void
}

function settingsOpsOf(nav: NavStore): SettingsViewOps {
  return {
    open: () => nav.getState().openSettings(),
    close: () => nav.getState().closeSettings(),
    toggle: () => nav.getState().toggleSettings(),
  }
}

/**
 * Registers the navigation set against `nav`, and keeps `settings.close` registered exactly while
 * the view is "settings". Answers the disposer, which removes all of it.
 */
export function registerNavigationActions(
  nav: NavStore,
  settingsView: SettingsViewOps = settingsOpsOf(nav),
  registry: ActionRegistry = actionRegistry,
): () => void {
  const removers = [
    registry.registerAction('nav.prevDay', () => nav.getState().stepDay(-1)),
    registry.registerAction('nav.nextDay', () => nav.getState().stepDay(1)),
    registry.registerAction('nav.today', () => nav.getState().goToday()),
    registry.registerAction('view.day', () => nav.getState().setView('day')),
    registry.registerAction('view.upcoming', () => nav.getState().setView('upcoming')),
    registry.registerAction('view.unscheduled', () => nav.getState().setView('unscheduled')),
    registry.registerAction('view.routines', () => nav.getState().setView('routines')),
    registry.registerAction('settings.open', () => settingsView.open()),
    registry.registerAction('settings.toggle', () => settingsView.toggle()),
  ]

  let removeClose: (() => void) | null = null
  const follow = (view: string) => {
    if (view === 'settings' && !removeClose) {
      removeClose = registry.registerAction('settings.close', () => settingsView.close())
    } else if (view !== 'settings' && removeClose) {
      removeClose()
      removeClose = null
    }
  }
  follow(nav.getState().view)
  const unsubscribe = nav.subscribe((state) => follow(state.view))

  return () => {
    unsubscribe()
    removeClose?.()
    removeClose = null
    for (const remove of removers) remove()
  }
}
