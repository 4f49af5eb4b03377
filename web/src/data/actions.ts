// Task and routine actions: change the caches at once, send one labelled batch as "user", put the
// caches back and say why when the core refuses, else say where the change went.
import { nanoid } from 'nanoid'
import type { Backend, CoreError, Day, Op, Routine, RoutinePatch, Task, TaskPatch } from '../backend'
import { nowStamp } from '../calendar'
import { checkTitle, foldWs } from '../lib'
import { byDateThenUserOrder, byUserOrder, insertSorted } from '../model'
import type { DayCache } from './dayStore'
import type { ChangeHub, TaskChange } from './hub'
import type { ListCache } from './listStore'
import {
  overdueKind,
  placementForNewRoutines,
  placementForTaskChanges,
  placementForUndo,
  placementText,
  routinesPlace,
  undoRedoToast,
  type MemoEntry,
  type Place,
  type RoutineChange,
} from './placement'
import type { Notify, Texts, ViewContext } from './texts'

interface ActionResult {
  ok: boolean
  batchId: string | null
  error: CoreError | null
}

export function toErrorRecord(failure: unknown): CoreError {
  const f = failure as { code?: unknown; message?: unknown } | null
  const code = f && typeof f.code === 'string' ? f.code : 'io'
  const message = f && typeof f.message === 'string' ? f.message : String(failure)
  return { code, message }
}

const ERROR_KEYS: Record<string, string> = {
  constraint: 'error.constraint',
  invalid_time: 'error.invalidTime',
  invalid_title: 'error.invalidTitle',
  invalid_date: 'error.invalidDate',
  not_found: 'error.notFound',
  undo_conflict: 'error.undoConflict',
  already_undone: 'error.alreadyUndone',
}

export function errorText(code: string, texts: Texts, forRoutines = false): string {
  if (forRoutines && code === 'invalid_title') return texts.t('routines.invalidTitle')
  return texts.t(ERROR_KEYS[code] ?? 'error.generic')
}

export function cutTitle(title: string): string {
  const folded = foldWs(title)
  const chars = Array.from(folded)
  return chars.length > 40 ? chars.slice(0, 39).join('') + '…' : folded
}

/**
 * The title an update sends: the given title as the core stores it, when it is not blank (a blank
 * title leaves the stored one) and differs from the stored one; otherwise none.
 */
function editedTitle(given: string | undefined, stored: string): string | undefined {
  if (given === undefined) return undefined
  const { kind, title } = checkTitle(given)
  return kind === 'blank' || title === stored ? undefined : title
}

function applyTaskPatch(task: Task, patch: TaskPatch, now: string): Task {
  const t = { ...task }
  if (patch.title !== undefined) t.title = checkTitle(patch.title).title
  if (patch.note !== undefined) t.note = patch.note
  if (patch.status === 'done') {
    if (task.status !== 'done') t.completedAt = now
    t.status = 'done'
  } else if (patch.status === 'todo') {
    t.status = 'todo'
    t.completedAt = null
  }
  if (patch.scheduledDate !== undefined) t.scheduledDate = patch.scheduledDate
  if (patch.endTime !== undefined) t.endTime = patch.endTime
  if (patch.startTime !== undefined) {
    t.startTime = patch.startTime
    if (patch.startTime === null) t.endTime = null
  }
  t.updatedAt = now
  t.updatedBy = 'user'
  return t
}

/** One cached day with one task change applied; the same Day object when nothing changed. */
function patchDayTasks(day: Day, change: TaskChange, today: string): Day {
  const drop = (list: Task[]) => list.filter((t) => t.id !== change.id)
  let tasks = drop(day.tasks)
  let overdue = drop(day.overdue)
  let overdueDone = drop(day.overdueDone ?? [])
  const after = change.after
  if (after && after.deletedAt === null) {
    if (after.scheduledDate === day.date) tasks = insertSorted(tasks, after, byUserOrder)
    if (day.date === today) {
      const kind = overdueKind(after, today)
      if (kind === 'overdue') overdue = insertSorted(overdue, after, byDateThenUserOrder)
      if (kind === 'overdueDone') overdueDone = insertSorted(overdueDone, after, byDateThenUserOrder)
    }
  }
  const same = (a: Task[], b: Task[]) => a.length === b.length && a.every((t, i) => t === b[i])
  if (same(tasks, day.tasks) && same(overdue, day.overdue) && same(overdueDone, day.overdueDone ?? [])) return day
  return { ...day, tasks, overdue, overdueDone }
}

function affectedDates(change: TaskChange, today: string): string[] {
  const out: string[] = []
  for (const t of [change.before, change.after]) {
    if (!t || t.scheduledDate === null) continue
    out.push(t.scheduledDate)
    if (t.scheduledDate < today && t.source !== 'routine') out.push(today)
  }
  return out
}

/** Batches made on this page, newest last, so undo and redo can say where things went. */
export class BatchMemo {
  private entries = new Map<string, MemoEntry>()
  constructor(readonly limit = 200) {}
  remember(batchId: string, entry: MemoEntry): void {
    this.entries.delete(batchId)
    this.entries.set(batchId, entry)
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value!)
  }
  get(batchId: string): MemoEntry | undefined {
    return this.entries.get(batchId)
  }
  get size(): number {
    return this.entries.size
  }
}

export interface ActionDeps {
  backend: Pick<Backend, 'apply' | 'undo' | 'redo'>
  days: DayCache
  lists: ListCache
  hub: ChangeHub
  today(): string
  clock: () => Date
  notify: Notify
  view(): ViewContext
  goToPlace(place: Place, ids: string[]): void
  memo: BatchMemo
  texts: Texts
  newId?: () => string
}

export interface NewTaskInput {
  title: string
  note?: string
  scheduledDate: string | null
  startTime?: string | null
  endTime?: string | null
}

export function createTaskActions(deps: ActionDeps) {
  const { backend, days, hub, memo, texts } = deps
  const newId = deps.newId ?? (() => nanoid(12))
  const now = () => nowStamp(deps.clock)

  const lookup = (id: string): Task | undefined => {
    for (const day of Object.values(days.store.getState().days)) {
      for (const list of [day.tasks, day.overdue, day.overdueDone ?? []]) {
        const t = list.find((x) => x.id === id)
        if (t) return t
      }
    }
    return hub.find(id)
  }

  const firstError = (results: { ok: boolean; error?: CoreError }[]) => results.find((r) => !r.ok)?.error ?? null

  async function run(ops: Op[], label: string, changes: TaskChange[], extraDates: string[] = []): Promise<ActionResult> {
    const today = deps.today()
    const placement = placementForTaskChanges(deps.view(), changes, today)
    const kept = days.store.getState().days
    const patched: Day[] = []
    for (const day of Object.values(kept)) {
      let next = day
      for (const c of changes) next = patchDayTasks(next, c, today)
      if (next !== day) patched.push(next)
    }
    days.patchDays(patched)
    const patchEmit = hub.emit({ type: 'patch', changes, today })

    let batchId: string | null = null
    let error: CoreError | null = null
    try {
      const answer = await backend.apply(ops, 'user', label)
      batchId = answer.batchId
      error = firstError(answer.results)
    } catch (failure) {
      error = toErrorRecord(failure)
    }
    await patchEmit.catch(() => undefined)

    if (error) {
      days.patchDays(patched.map((d) => kept[d.date]))
      await hub.emit({ type: 'rollback', changes, today }).catch(() => undefined)
      deps.notify({ message: errorText(error.code, texts) })
    } else {
      if (batchId !== null) memo.remember(batchId, { tasks: changes, routines: [] })
      if (placement) {
        const to = placement.to
        deps.notify({
          message: placementText(placement, today, texts),
          ...(to ? { actions: [{ label: texts.t('toast.go'), run: () => deps.goToPlace(to, placement.ids) }] } : {}),
        })
      }
    }
    const dates = new Set(extraDates)
    for (const c of changes) for (const d of affectedDates(c, today)) dates.add(d)
    await Promise.allSettled([...[...dates].map((d) => days.refreshDay(d)), hub.emit({ type: 'settled' })])
    return { ok: error === null, batchId, error }
  }

  const toggleTask = (id: string) => {
    const task = lookup(id)
    if (!task) return undefined
    const status = task.status === 'done' ? 'todo' : 'done'
    const key = status === 'done' ? 'act.completed' : 'act.reopened'
    return run([{ type: 'task.update', id, patch: { status } }], texts.t(key, { title: cutTitle(task.title) }), [
      { id, before: task, after: applyTaskPatch(task, { status }, now()) },
    ])
  }

  const maxSortOrder = () => {
    let max = 0
    for (const day of Object.values(days.store.getState().days)) for (const t of [...day.tasks, ...day.overdue]) max = Math.max(max, t.sortOrder)
    for (const t of hub.all()) max = Math.max(max, t.sortOrder)
    return max
  }

  const addTask = (input: NewTaskInput) => {
    const id = newId()
    const stamp = now()
    const title = checkTitle(input.title).title
    const startTime = input.startTime ?? null
    const endTime = startTime !== null ? (input.endTime ?? null) : null
    const task: Task = {
      id,
      title,
      note: input.note ?? '',
      status: 'todo',
      scheduledDate: input.scheduledDate,
      startTime,
      endTime,
      source: 'manual',
      sourceRef: null,
      sortOrder: maxSortOrder() + 1,
      createdAt: stamp,
      updatedAt: stamp,
      completedAt: null,
      deletedAt: null,
      createdBy: 'user',
      updatedBy: 'user',
    }
    const payload: Record<string, unknown> = { id, title, scheduledDate: input.scheduledDate }
    if (startTime !== null) payload.startTime = startTime
    if (endTime !== null) payload.endTime = endTime
    if (input.note) payload.note = input.note
    const result = run([{ type: 'task.add', task: payload } as Op], texts.t('act.added', { title: cutTitle(title) }), [{ id, before: null, after: task }])
    return { id, result }
  }

  const updateTask = (id: string, patch: TaskPatch, label?: string) => {
    const task = lookup(id)
    if (!task) return undefined
    const diff: TaskPatch = {}
    const title = editedTitle(patch.title, task.title)
    if (title !== undefined) diff.title = title
    if (patch.note !== undefined && patch.note !== task.note) diff.note = patch.note
    if (patch.status !== undefined && patch.status !== task.status) diff.status = patch.status
    if (patch.scheduledDate !== undefined && patch.scheduledDate !== task.scheduledDate) diff.scheduledDate = patch.scheduledDate
    if (patch.startTime !== undefined && patch.startTime !== task.startTime) diff.startTime = patch.startTime
    if (patch.endTime !== undefined && patch.endTime !== task.endTime) diff.endTime = patch.endTime
    if (diff.startTime != null && patch.endTime !== undefined && diff.endTime === undefined) diff.endTime = patch.endTime
    const keys = Object.keys(diff)
    if (keys.length === 0) return undefined
    const after = applyTaskPatch(task, diff, now())
    const text = label ?? texts.t(keys.length === 1 && keys[0] === 'scheduledDate' ? 'act.moved' : 'act.edited', { title: cutTitle(after.title) })
    return run([{ type: 'task.update', id, patch: diff }], text, [{ id, before: task, after }])
  }

  const moveTask = (id: string, date: string | null) => {
    const task = lookup(id)
    return updateTask(id, { scheduledDate: date }, task ? texts.t('act.moved', { title: cutTitle(task.title) }) : undefined)
  }

  const deleteTask = async (id: string) => {
    const task = lookup(id)
    if (!task) return undefined
    const stamp = now()
    const result = await run([{ type: 'task.delete', id }], texts.t('act.deleted', { title: cutTitle(task.title) }), [
      { id, before: task, after: { ...task, deletedAt: stamp, updatedAt: stamp, updatedBy: 'user' } },
    ])
    const batchId = result.batchId
    if (result.ok && batchId !== null) {
      deps.notify({ message: texts.t('toast.deleted'), actions: [{ label: texts.t('toast.undo'), run: () => void undo(batchId) }] })
    }
    return result
  }

  const reorderTasks = (date: string | null, ids: string[]) => {
    if (ids.length < 2) return undefined
    const tasks: Task[] = []
    for (const id of ids) {
      const t = lookup(id)
      if (!t || t.scheduledDate !== date) return undefined
      tasks.push(t)
    }
    const orders = tasks.map((t) => t.sortOrder).sort((a, b) => a - b)
    const stamp = now()
    const changes: TaskChange[] = []
    tasks.forEach((t, i) => {
      if (t.sortOrder !== orders[i]) changes.push({ id: t.id, before: t, after: { ...t, sortOrder: orders[i], updatedAt: stamp, updatedBy: 'user' } })
    })
    if (changes.length === 0) return undefined
    return run([{ type: 'task.reorder', ids }], texts.t('act.reordered'), changes, date === null ? [] : [date])
  }

  async function undoOrRedo(kind: 'undo' | 'redo', batchId?: string): Promise<boolean> {
    const view = deps.view()
    const today = deps.today()
    try {
      const answer =
        kind === 'undo' ? await backend.undo(batchId !== undefined ? { batchId } : { actorKind: 'user' }) : await backend.redo({ actorKind: 'user' })
      if (answer.batchId === null) {
        deps.notify({ message: texts.t(kind === 'undo' ? 'toast.nothingToUndo' : 'toast.nothingToRedo') })
        return false
      }
      await days.invalidateAll()
      const entry = memo.get(answer.batchId)
      const placement = entry ? placementForUndo(view, entry, kind, today) : undefined
      deps.notify(undoRedoToast(kind, texts.batchLabel(answer.label ?? ''), placement, today, texts, deps.goToPlace))
      return true
    } catch (failure) {
      deps.notify({ message: errorText(toErrorRecord(failure).code, texts) })
      await days.invalidateAll()
      return false
    }
  }
  const undo = (batchId?: string) => undoOrRedo('undo', batchId)
  const redo = () => undoOrRedo('redo')

  return { toggleTask, addTask, updateTask, moveTask, deleteTask, reorderTasks, undo, redo, lookup, run }
}
type TaskActions = ReturnType<typeof createTaskActions>

export interface NewRoutineInput {
  title: string
  cadence?: Routine['cadence']
  weekdayMask?: number
  monthdayMask?: number
  startTime?: string | null
  endTime?: string | null
}

export function createRoutineActions(deps: ActionDeps & { taskActions: Pick<TaskActions, 'undo'> }) {
  const { backend, days, lists, memo, texts } = deps
  const newId = deps.newId ?? (() => nanoid(12))

  const lookup = (id: string) => lists.store.getState().routines?.find((r) => r.id === id)

  async function runRoutine(ops: Op[], label: string, optimistic: Routine[], change: RoutineChange, onSuccess: (batchId: string | null) => void): Promise<ActionResult> {
    const kept = lists.store.getState().routines
    lists.setRoutines(optimistic)
    let batchId: string | null = null
    let error: CoreError | null = null
    try {
      const answer = await backend.apply(ops, 'user', label)
      batchId = answer.batchId
      error = answer.results.find((r) => !r.ok)?.error ?? null
    } catch (failure) {
      error = toErrorRecord(failure)
    }
    if (error) {
      if (kept) lists.setRoutines(kept)
      deps.notify({ message: errorText(error.code, texts, true) })
    } else {
      if (batchId !== null) memo.remember(batchId, { tasks: [], routines: [change] })
      onSuccess(batchId)
    }
    await Promise.allSettled([days.invalidateAll(), lists.fetchRoutines(true)])
    return { ok: error === null, batchId, error }
  }

  const addRoutine = (input: string | NewRoutineInput) => {
    const spec: NewRoutineInput = typeof input === 'string' ? { title: input } : input
    const id = newId()
    const title = checkTitle(spec.title).title
    const cadence = spec.cadence ?? 'daily'
    const weekdayMask = cadence === 'weekly' ? (spec.weekdayMask ?? 0) : 0
    const monthdayMask = cadence === 'monthly' ? (spec.monthdayMask ?? 0) : 0
    const startTime = spec.startTime ?? null
    const endTime = startTime !== null ? (spec.endTime ?? null) : null
    const cached = lists.store.getState().routines ?? []
    const routine: Routine = {
      id,
      title,
      note: '',
      cadence,
      weekdayMask,
      monthdayMask,
      startTime,
      endTime,
      sortOrder: cached.reduce((m, r) => Math.max(m, r.sortOrder), 0) + 1,
      createdAt: nowStamp(deps.clock),
    }
    const payload: Record<string, unknown> = { id, title, cadence }
    if (weekdayMask !== 0) payload.weekdayMask = weekdayMask
    if (monthdayMask !== 0) payload.monthdayMask = monthdayMask
    if (startTime !== null) payload.startTime = startTime
    if (endTime !== null) payload.endTime = endTime
    const placement = placementForNewRoutines(deps.view(), [id])
    const result = runRoutine(
      [{ type: 'routine.add', routine: payload } as Op],
      texts.t('routines.actAdded', { title: cutTitle(title) }),
      [...cached, routine],
      { id, before: false, after: true },
      () => {
        if (!placement) return
        deps.notify({
          message: texts.t('toast.addedTo', { date: texts.t('nav.routines') }),
          actions: [{ label: texts.t('toast.go'), run: () => deps.goToPlace(routinesPlace, [id]) }],
        })
      },
    )
    return { id, result }
  }

  const updateRoutine = (id: string, patch: RoutinePatch) => {
    const routine = lookup(id)
    if (!routine) return undefined
    const diff: RoutinePatch = {}
    const title = editedTitle(patch.title, routine.title)
    if (title !== undefined) diff.title = title
    for (const key of ['note', 'cadence', 'weekdayMask', 'monthdayMask', 'startTime', 'endTime'] as const) {
      if (patch[key] !== undefined && patch[key] !== routine[key]) (diff as Record<string, unknown>)[key] = patch[key]
    }
    if (diff.startTime != null && patch.endTime !== undefined && diff.endTime === undefined) diff.endTime = patch.endTime
    if (Object.keys(diff).length === 0) return undefined
    const next: Routine = { ...routine, ...diff } as Routine
    if (diff.startTime === null) next.endTime = null
    const list = (lists.store.getState().routines ?? []).map((r) => (r.id === id ? next : r))
    return runRoutine([{ type: 'routine.update', id, patch: diff }], texts.t('routines.actEdited', { title: cutTitle(next.title) }), list, { id, before: true, after: true }, () => {})
  }

  const deleteRoutine = (id: string) => {
    const routine = lookup(id)
    if (!routine) return undefined
    const list = (lists.store.getState().routines ?? []).filter((r) => r.id !== id)
    return runRoutine([{ type: 'routine.delete', id }], texts.t('routines.actDeleted', { title: cutTitle(routine.title) }), list, { id, before: true, after: false }, (batchId) => {
      if (batchId === null) return
      deps.notify({ message: texts.t('toast.deleted'), actions: [{ label: texts.t('toast.undo'), run: () => void deps.taskActions.undo(batchId) }] })
    })
  }

  return { addRoutine, updateRoutine, deleteRoutine, lookup }
}
export type RoutineActions = ReturnType<typeof createRoutineActions>

