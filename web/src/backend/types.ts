// The page's only way to the planner. Every method answers asynchronously and fails with a
// thrown BackendError; the two `on…` members subscribe to events and answer an unsubscribe function.
import type {
  ActivityArgs,
  ActivityPage,
  AppInfo,
  ApplyResult,
  ClaudeStatus,
  Day,
  DaySummary,
  ExportDocument,
  ExportFile,
  NoteSaveResult,
  Op,
  RedoArgs,
  Routine,
  SearchHit,
  Settings,
  SettingsPatch,
  SupportStatus,
  Task,
  TasksFilter,
  UndoArgs,
  UndoResult,
  UpdateCheckResult,
  UpdateInstallResult,
  UpdateProgress,
  UpdaterStatus,
} from './records'

export interface Backend {
  // Data methods: reach the core through the desktop program's data commands.
  appInfo(): Promise<AppInfo>
  dayGet(date: string): Promise<Day>
  daysSummary(from: string, to: string): Promise<DaySummary[]>
  tasksList(filter: TasksFilter): Promise<Task[]>
  routinesList(): Promise<Routine[]>
  search(query: string, limit?: number): Promise<SearchHit[]>
  activityList(options?: ActivityArgs): Promise<ActivityPage>
  settingsGet(): Promise<Settings>
  settingsSet(patch: SettingsPatch): Promise<Settings>
  apply(ops: Op[], actor?: string, label?: string): Promise<ApplyResult>
  noteSave(date: string, contentMd: string, expectedRev: number, actor?: string): Promise<NoteSaveResult>
  undo(options?: UndoArgs): Promise<UndoResult>
  redo(options?: RedoArgs): Promise<UndoResult>
  /** Answers the path of the backup file. */
  backupNow(): Promise<string>
  dataVersion(): Promise<number>
  exportJson(): Promise<ExportDocument>
  exportMarkdown(): Promise<ExportFile[]>

  // Desktop methods: the desktop program's own commands.
  /** Path written, or null when the user cancelled the dialog. */
  exportJsonToFile(): Promise<string | null>
  /** Folder written, or null when the user cancelled the dialog. */
  exportMarkdownToFolder(): Promise<string | null>
  revealPath(path: string): Promise<void>
  revealNotices(): Promise<void>
  claudeStatus(): Promise<ClaudeStatus>
  claudeInstallDesktop(): Promise<ClaudeStatus>
  claudeRemoveDesktop(): Promise<ClaudeStatus>
  updateStatus(): Promise<UpdaterStatus>
  updateCheck(): Promise<UpdateCheckResult>
  updateInstall(): Promise<UpdateInstallResult>
  supportStatus(): Promise<SupportStatus>
  supportDismiss(): Promise<SupportStatus>
  supportOpen(): Promise<void>

  // Events.
  onUpdateProgress(callback: (progress: UpdateProgress) => void): () => void
  /** Another process changed the database. */
  onExternalChange(callback: () => void): () => void
}

type BackendMethod = Exclude<keyof Backend, 'onUpdateProgress' | 'onExternalChange'>

/** Methods that go to the core through a data command, wrapped as {args}. */
export const DATA_METHODS = [
  'appInfo',
  'dayGet',
  'daysSummary',
  'tasksList',
  'routinesList',
  'search',
  'activityList',
  'settingsGet',
  'settingsSet',
  'apply',
  'noteSave',
  'undo',
  'redo',
  'backupNow',
  'dataVersion',
  'exportJson',
  'exportMarkdown',
] as const satisfies readonly BackendMethod[]
export type DataMethod = (typeof DATA_METHODS)[number]

/** Methods that call the desktop program's own commands with their own payload. */
export const DESKTOP_METHODS = [
  'exportJsonToFile',
  'exportMarkdownToFolder',
  'revealPath',
  'revealNotices',
  'claudeStatus',
  'claudeInstallDesktop',
  'claudeRemoveDesktop',
  'updateStatus',
  'updateCheck',
  'updateInstall',
  'supportStatus',
  'supportDismiss',
  'supportOpen',
] as const satisfies readonly BackendMethod[]
export type DesktopMethod = (typeof DESKTOP_METHODS)[number]

/** Event names of the desktop program. */
export const EVENT_DB_CHANGED = 'db-changed'
export const EVENT_UPDATE_PROGRESS = 'update-progress'
