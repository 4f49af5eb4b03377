// Records, errors, the Backend interface and its building blocks. The chosen Backend instance is
// in ./instance (it loads asynchronously); import it from there.
export { type Bridge, findBridge } from './bridge'
export { DEFAULT_SETTINGS } from './codes'
export { commandArgs } from './commands'
export { isDesktop, isMac, urlParams } from './env'
export { BackendError } from './errors'
export { ActivityBatch, ActivityChange, AgentAccess, ClaudeStatus, CoreError, Day, DaySummary, LocaleSetting, Note, NoteSaveResult, Op, Routine, RoutinePatch, SearchHit, Settings, SettingsPatch, SupportStatus, Task, TaskPatch, TasksFilter, Theme, UpdateProgress, WeekStart } from './records'
export { type DesktopShell, findDesktopShell, type MenuBarWire, type MenuItemWire, openLink } from './shell'
export { type Backend, type DataMethod } from './types'
