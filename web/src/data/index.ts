// The page's data layer: one change hub, the caches, the actions and the activity store, built over
// the chosen Backend and the page's stores.
import { isDesktop } from '../backend'
import { backend } from '../backend/instance'
import type { SettingsPatch } from '../backend'
import { systemClock } from '../calendar'
import { navStore, notify, selectionStore, viewContext } from '../stores'
import { BatchMemo, createRoutineActions, createTaskActions } from './actions'
import { createActivityStore } from './activity'
import { createDayStore } from './dayStore'
import { createChangeHub } from './hub'
import { createListStore } from './listStore'
import { pageTexts } from './pageTexts'
import type { Place } from './placement'
import { afterPaint, pulseRows, pulseRowsWhenShown } from './rowPulse'
import { createDataActions } from './settings'
import { settings } from './settingsInstance'

export { type NewRoutineInput, type NewTaskInput, type RoutineActions } from './actions'
export { activityFilter, type ActivityFilter, type ActivityStore, actorDisplayName, isAgentActor } from './activity'
export { upcomingRange } from './listStore'
export { afterPaint } from './rowPulse'
export { pickSettings } from './settings'
export { settings, settingsStore, useSettings } from './settingsInstance'

export { backend }
export const changeHub = createChangeHub()
export const dayCache = createDayStore({ backend, clock: systemClock, hub: changeHub })
export const listStore = createListStore({ backend, hub: changeHub })
export const batchMemo = new BatchMemo()

const currentView = () => viewContext(navStore.getState())
const today = () => navStore.getState().today

/** Opens a place, selects the first of the items and highlights their rows once they show. */
export function goToPlace(place: Place, ids: string[]): void {
  const nav = navStore.getState()
  if (place.kind === 'routines') {
    nav.setView('routines')
    void pulseRowsWhenShown(ids.map((id) => ({ kind: 'routine' as const, id })))
    return
  }
  if (place.kind === 'unscheduled') nav.setView('unscheduled')
  else nav.goToDate(place.date)
  if (ids[0]) selectionStore.getState().reveal(ids[0])
  void pulseRowsWhenShown(ids.map((id) => ({ kind: 'task' as const, id })))
}

const actionDeps = {
  backend,
  days: dayCache,
  lists: listStore,
  hub: changeHub,
  today,
  clock: systemClock,
  notify,
  view: currentView,
  goToPlace,
  memo: batchMemo,
  texts: pageTexts,
}
export const taskActions = createTaskActions(actionDeps)
export const routineActions = createRoutineActions({ ...actionDeps, taskActions })

export const activityStore = createActivityStore({
  backend,
  days: dayCache,
  lists: listStore,
  view: currentView,
  today,
  notify,
  texts: pageTexts,
  goToPlace,
  goToDate: (date) => navStore.getState().goToDate(date),
  showView: (view) => navStore.getState().setView(view),
  lookup: (id) => taskActions.lookup(id),
  pulseRows,
  pulseRowsWhenShown,
  afterPaint,
})
export const useActivitySync = activityStore.useActivitySync

export const dataActions = createDataActions({ backend, notify, texts: pageTexts, isDesktop })

export const saveSettings = (patch: SettingsPatch) => settings.saveSettings(backend, patch)
export const loadSettings = () => settings.loadSettings(backend)
export const setReducedMotion = settings.setReducedMotion

// ---- the settings view ----
let returnFocus: HTMLElement | null = null

export function openSettingsView(): void {
  const nav = navStore.getState()
  if (nav.view === 'settings') return
  const active = typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null)
  returnFocus = active && active !== document.body ? active : null
  nav.openSettings()
}

export function closeSettingsView(): void {
  const nav = navStore.getState()
  if (nav.view === 'settings') nav.closeSettings()
  const target = returnFocus
  returnFocus = null
  if (!target || typeof requestAnimationFrame !== 'function') return
  requestAnimationFrame(() => {
    if (target.isConnected && !target.closest('[data-qy-settings]')) target.focus({ preventScroll: true })
  })
}

export function toggleSettingsView(): void {
  if (navStore.getState().view === 'settings') closeSettingsView()
  else openSettingsView()
}
