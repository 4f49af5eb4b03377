// The records that cross the bridge between the page and the desktop program, as zod schemas.
// Member names and order follow the core's JSON. The schemas document the shapes and give the
// page its types; answers from the desktop program are trusted as they arrive and never parsed.
import { z } from 'zod'
import { ERROR_CODES } from './codes'

export * from './codes'

const DATE_RE = /^\d{4}-\d{2}-\d{2}$/
const TIME_RE = /^\d{2}:\d{2}$/

/** "YYYY-MM-DD" by pattern only; whether the day exists is the core's business. */
const DateText = z.string().regex(DATE_RE, 'expected a YYYY-MM-DD date')
/** "HH:MM" by pattern only. */
const TimeText = z.string().regex(TIME_RE, 'expected an HH:MM time')
/** Local time stamp as the core writes it ("YYYY-MM-DD HH:MM:SS"); plain text. */
const Stamp = z.string()

const TaskStatus = z.enum(['todo', 'done'])
const TaskSource = z.enum(['manual', 'routine', 'agent'])
const Cadence = z.enum(['daily', 'weekday', 'weekly', 'monthly'])

export const Task = z.object({
  id: z.string(),
  title: z.string(),
  note: z.string(),
  status: TaskStatus,
  scheduledDate: DateText.nullable(),
  startTime: TimeText.nullable(),
  endTime: TimeText.nullable(),
  source: TaskSource,
  sourceRef: z.string().nullable(),
  sortOrder: z.number().int(),
  createdAt: Stamp,
  updatedAt: Stamp,
  completedAt: Stamp.nullable(),
  deletedAt: Stamp.nullable(),
  createdBy: z.string().nullable(),
  updatedBy: z.string().nullable(),
})
export type Task = z.infer<typeof Task>

export const Routine = z.object({
  id: z.string(),
  title: z.string(),
  note: z.string(),
  cadence: Cadence,
  weekdayMask: z.number().int(),
  monthdayMask: z.number().int(),
  startTime: TimeText.nullable(),
  endTime: TimeText.nullable(),
  sortOrder: z.number().int(),
  createdAt: Stamp,
})
export type Routine = z.infer<typeof Routine>

export const Note = z.object({
  date: DateText,
  contentMd: z.string(),
  rev: z.number().int(),
  updatedAt: Stamp.nullable(),
  updatedBy: z.string().nullable(),
})
export type Note = z.infer<typeof Note>

export const Day = z.object({
  date: DateText,
  isToday: z.boolean(),
  tasks: z.array(Task),
  overdue: z.array(Task),
  overdueDone: z.array(Task),
  virtualRoutines: z.array(Routine),
  note: Note,
})
export type Day = z.infer<typeof Day>

export const DaySummary = z.object({
  date: DateText,
  open: z.number().int(),
  done: z.number().int(),
  hasNote: z.boolean(),
})
export type DaySummary = z.infer<typeof DaySummary>

export const TasksFilter = z.discriminatedUnion('kind', [
  z.object({ kind: z.literal('unscheduled') }),
  z.object({ kind: z.literal('range'), from: DateText, to: DateText, status: TaskStatus.optional() }),
  z.object({ kind: z.literal('overdue') }),
])
export type TasksFilter = z.infer<typeof TasksFilter>

export const SearchHit = z.object({
  kind: z.enum(['task', 'note']),
  id: z.string().optional(),
  date: DateText.optional(),
  title: z.string(),
  snippet: z.string(),
  status: TaskStatus.optional(),
})
export type SearchHit = z.infer<typeof SearchHit>

export const ActivityChange = z.object({
  entity: z.enum(['task', 'routine', 'note']),
  entityId: z.string(),
  kind: z.enum(['added', 'updated', 'deleted']),
  title: z.string(),
})
export type ActivityChange = z.infer<typeof ActivityChange>

export const ActivityBatch = z.object({
  batchId: z.string(),
  at: Stamp,
  actor: z.string(),
  label: z.string(),
  undone: z.boolean(),
  changes: z.array(ActivityChange),
})
export type ActivityBatch = z.infer<typeof ActivityBatch>

export const ActivityPage = z.object({
  lastChangeId: z.number().int(),
  /** Newest first. */
  batches: z.array(ActivityBatch),
})
export type ActivityPage = z.infer<typeof ActivityPage>

export const ActivityArgs = z.object({
  afterChangeId: z.number().int().optional(),
  limit: z.number().int().optional(),
})
export type ActivityArgs = z.infer<typeof ActivityArgs>

export const Theme = z.enum(['system', 'light', 'dark'])
export type Theme = z.infer<typeof Theme>
export const WeekStart = z.union([z.literal(1), z.literal(7)])
export type WeekStart = z.infer<typeof WeekStart>
export const LocaleSetting = z.enum(['system', 'en', 'zh-Hans'])
export type LocaleSetting = z.infer<typeof LocaleSetting>
export const AgentAccess = z.enum(['off', 'read', 'write'])
export type AgentAccess = z.infer<typeof AgentAccess>

export const Settings = z.object({
  theme: Theme,
  weekStart: WeekStart,
  locale: LocaleSetting,
  agentAccess: AgentAccess,
  onboarded: z.boolean(),
  checkUpdates: z.boolean(),
  /** Milliseconds since 1970, as the page stores it. */
  updateCheckedAt: z.number().int().nullable(),
})
export type Settings = z.infer<typeof Settings>

export const SettingsPatch = Settings.partial()
export type SettingsPatch = z.infer<typeof SettingsPatch>

const NewTask = z.object({
  id: z.string().optional(),
  title: z.string(),
  note: z.string().optional(),
  scheduledDate: DateText.nullable().optional(),
  startTime: TimeText.nullable().optional(),
  endTime: TimeText.nullable().optional(),
  sourceRef: z.string().nullable().optional(),
})
export type NewTask = z.infer<typeof NewTask>

/** Absent means unchanged, null means cleared. */
export const TaskPatch = z.object({
  title: z.string().optional(),
  note: z.string().optional(),
  scheduledDate: DateText.nullable().optional(),
  startTime: TimeText.nullable().optional(),
  endTime: TimeText.nullable().optional(),
  status: TaskStatus.optional(),
})
export type TaskPatch = z.infer<typeof TaskPatch>

const NewRoutine = z.object({
  id: z.string().optional(),
  title: z.string(),
  note: z.string().optional(),
  cadence: Cadence,
  weekdayMask: z.number().int().optional(),
  monthdayMask: z.number().int().optional(),
  startTime: TimeText.nullable().optional(),
  endTime: TimeText.nullable().optional(),
})
export type NewRoutine = z.infer<typeof NewRoutine>

export const RoutinePatch = z.object({
  title: z.string().optional(),
  note: z.string().optional(),
  cadence: Cadence.optional(),
  weekdayMask: z.number().int().optional(),
  monthdayMask: z.number().int().optional(),
  startTime: TimeText.nullable().optional(),
  endTime: TimeText.nullable().optional(),
})
export type RoutinePatch = z.infer<typeof RoutinePatch>

const NoteWriteMode = z.enum(['append', 'replace'])

export const Op = z.discriminatedUnion('type', [
  z.object({ type: z.literal('task.add'), task: NewTask }),
  z.object({ type: z.literal('task.update'), id: z.string(), patch: TaskPatch }),
  z.object({ type: z.literal('task.delete'), id: z.string() }),
  z.object({ type: z.literal('task.reorder'), ids: z.array(z.string()) }),
  z.object({ type: z.literal('routine.add'), routine: NewRoutine }),
  z.object({ type: z.literal('routine.update'), id: z.string(), patch: RoutinePatch }),
  z.object({ type: z.literal('routine.delete'), id: z.string() }),
  z.object({
    type: z.literal('note.write'),
    date: DateText,
    mode: NoteWriteMode,
    markdown: z.string(),
    expectedRev: z.number().int().optional(),
  }),
])
export type Op = z.infer<typeof Op>

export const CoreError = z.object({ code: z.string(), message: z.string() })
export type CoreError = z.infer<typeof CoreError>

const OpResult = z.object({
  index: z.number().int(),
  ok: z.boolean(),
  id: z.string().optional(),
  deduped: z.literal(true).optional(),
  error: CoreError.optional(),
})
export type OpResult = z.infer<typeof OpResult>

export const ApplyResult = z.object({
  /** null when the batch wrote nothing. */
  batchId: z.string().nullable(),
  results: z.array(OpResult),
})
export type ApplyResult = z.infer<typeof ApplyResult>

export const NoteSaveResult = z.discriminatedUnion('status', [
  z.object({ status: z.literal('saved'), note: Note }),
  z.object({ status: z.literal('conflict'), current: Note }),
])
export type NoteSaveResult = z.infer<typeof NoteSaveResult>

export const UndoResult = z.object({
  /** null when there was nothing to undo or redo. */
  batchId: z.string().nullable(),
  label: z.string().optional(),
})
export type UndoResult = z.infer<typeof UndoResult>

const ActorKind = z.enum(['user', 'agent'])
export const UndoArgs = z.object({
  batchId: z.string().optional(),
  actorKind: ActorKind.optional(),
  actor: z.string().optional(),
})
export type UndoArgs = z.infer<typeof UndoArgs>
export const RedoArgs = UndoArgs.omit({ batchId: true })
export type RedoArgs = z.infer<typeof RedoArgs>

export const AppInfo = z.object({ version: z.string(), dbPath: z.string().nullable() })
export type AppInfo = z.infer<typeof AppInfo>

export const ExportDocument = z.object({
  app: z.literal('Quillary'),
  version: z.string(),
  exportedAt: Stamp,
  tasks: z.array(Task),
  routines: z.array(Routine),
  notes: z.array(Note),
  settings: Settings,
})
export type ExportDocument = z.infer<typeof ExportDocument>

export const ExportFile = z.object({ path: z.string(), content: z.string() })
export type ExportFile = z.infer<typeof ExportFile>

export const ClaudeStatus = z.object({
  mcpPath: z.string(),
  mcpExists: z.boolean(),
  args: z.array(z.string()),
  isDebugBuild: z.boolean(),
  desktopConfigPath: z.string(),
  desktopConfigExists: z.boolean(),
  desktopAppFound: z.boolean(),
  desktopConnected: z.boolean(),
})
export type ClaudeStatus = z.infer<typeof ClaudeStatus>

export const UpdaterStatus = z.object({ configured: z.boolean() })
export type UpdaterStatus = z.infer<typeof UpdaterStatus>

export const UpdateCheckResult = z.object({ available: z.boolean(), version: z.string().nullable() })
export type UpdateCheckResult = z.infer<typeof UpdateCheckResult>

export const UpdateInstallResult = z.object({ version: z.string() })
export type UpdateInstallResult = z.infer<typeof UpdateInstallResult>

export const UpdateProgress = z.object({
  /** Bytes received so far. */
  done: z.number(),
  /** Total bytes, or null when unknown. */
  total: z.number().nullable(),
})
export type UpdateProgress = z.infer<typeof UpdateProgress>

export const SupportStatus = z.object({ configured: z.boolean(), due: z.boolean() })
export type SupportStatus = z.infer<typeof SupportStatus>

const ErrorCode = z.enum(ERROR_CODES)
export type ErrorCode = z.infer<typeof ErrorCode>
