// The page's data layer: one change hub, the caches, the actions and the activity store, built over
// the chosen Backend and the page's stores (in ./instances), and the settings store and view.
//
// ./instances comes first: its imports set the order the data layer loads in (the wait for the
// chosen Backend among them), and the modules named after it have loaded by then.
export { activityStore, dataActions, dayCache, listStore, loadSettings, routineActions, saveSettings, setReducedMotion, taskActions, useActivitySync } from './instances'
export { backend } from '../backend/instance'
export { type NewRoutineInput, type NewTaskInput, type RoutineActions } from './actions'
export { activityFilter, type ActivityFilter, type ActivityStore, actorDisplayName, isAgentActor } from './activity'
export { upcomingRange } from './listStore'
export { afterPaint } from './rowPulse'
export { pickSettings } from './settings'
export { settings, settingsStore, useSettings } from './settingsInstance'
export { closeSettingsView, openSettingsView, toggleSettingsView } from './settingsViewFocus'
