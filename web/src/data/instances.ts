// The page's data layer, built once at load over the chosen Backend and the page's stores: one
// change hub, the day and list caches, the task and routine actions, the activity store, the
// backup and export actions, and the settings saves bound to the Backend.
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

const changeHub = createChangeHub()
export const dayCache = createDayStore({ backend, clock: systemClock, hub: changeHub })
export const listStore = createListStore({ backend, hub: changeHub })
const batchMemo = new BatchMemo()

const currentView = () => viewContext(navStore.getState())
const today = () => navStore.getState().today

/** Opens a place, selects the first of the items and highlights their rows once they show. */
function goToPlace(place: Place, ids: string[]): void {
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
