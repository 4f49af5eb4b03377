// The planner records as the mock core stores and answers them (the core's JSON forms).

type TaskStatus = 'todo' | 'done'

export interface Task {
  id: string
  title: string
  note: string
  status: TaskStatus
  scheduledDate: string | null
  startTime: string | null
  endTime: string | null
  source: 'manual' | 'routine' | 'agent'
  sourceRef: string | null
  sortOrder: number
  createdAt: string
  updatedAt: string
  completedAt: string | null
  deletedAt: string | null
  createdBy: string | null
  updatedBy: string | null
}

export interface Routine {
  id: string
  title: string
  note: string
  cadence: string
  weekdayMask: number
  monthdayMask: number
  startTime: string | null
  endTime: string | null
  sortOrder: number
  createdAt: string
}

export interface Note {
  date: string
  contentMd: string
  rev: number
  updatedAt: string | null
  updatedBy: string | null
}

export interface ChangeRow {
  id: number
  batchId: string
  at: string
  actor: string
  label: string
  entity: string
  entityId: string
  before: unknown
  after: unknown
  undoneAt: string | null
}

export interface MockState {
  v: 1
  tasks: Record<string, Task>
  routines: Record<string, Routine>
  notes: Record<string, Note>
  changes: ChangeRow[]
  nextChangeId: number
  meta: Record<string, string>
}

export function emptyState(): MockState {
  return { v: 1, tasks: {}, routines: {}, notes: {}, changes: [], nextChangeId: 1, meta: {} }
}
