// How a day record becomes the day page's groups, and the row items the rows draw.
import type { Day, Routine, Task } from '../backend/records'
import { daysBetween } from '../calendar/dates'

export interface TaskItem {
  kind: 'task'
  /** The task's id. */
  key: string
  task: Task
  /** Whole days from the task's date to today (positive when past); null without a date. */
  age: number | null
}

export interface RoutineItem {
  kind: 'virtual'
  /** "v:" and the routine's id. */
  key: string
  routine: Routine
}

export type RowItem = TaskItem | RoutineItem

export interface DayGroups {
  /** Timed open tasks and timed routines without a task yet, merged by start time. */
  schedule: RowItem[]
  taskParts: {
    /** On today's page only: the overdue tasks, with their ages. */
    overdue: TaskItem[]
    /** Untimed open tasks, in the user's order. */
    own: TaskItem[]
    /** Untimed routines without a task yet. */
    virtual: RoutineItem[]
  }
  /** overdue, own and virtual as one list. */
  tasks: RowItem[]
  /** Finished tasks: today's finished overdue ones (with age) first, then the day's own. */
  done: TaskItem[]
}

/** What every row list of a page gets: the page's date and the keys now and before on it. */
export interface PageContext {
  /** The date reorders apply to ("" for a list without one). */
  date: string
  today: string
  /** Keys of every task item on the page now. */
  pageIds: ReadonlySet<string>
  /** pageIds as it was at the previous render (the current set on the first). */
  seen: ReadonlySet<string>
  reduced: boolean
}

export type DayRecord = Pick<Day, 'date' | 'tasks' | 'overdue' | 'overdueDone' | 'virtualRoutines'>

/** Whole days from the task's date to `today`; null for a task without a date. */
export function taskAge(task: Pick<Task, 'scheduledDate'>, today: string): number | null {
  return task.scheduledDate ? daysBetween(task.scheduledDate, today) : null
}

/** Ordinal text order (code units), never locale order. */
function ordinal(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0
}

function byUserOrder(a: Task, b: Task): number {
  return a.sortOrder - b.sortOrder || ordinal(a.id, b.id)
}

export function taskItem(task: Task, age: number | null = null): TaskItem {
  return { kind: 'task', key: task.id, task, age }
}

export function routineItem(routine: Routine): RoutineItem {
  return { kind: 'virtual', key: `v:${routine.id}`, routine }
}

export function groupDayPage(day: DayRecord, today: string): DayGroups {
  const sorted = [...day.tasks].sort(byUserOrder)
  const open = sorted.filter((t) => t.status === 'todo')
  const finished = sorted.filter((t) => t.status === 'done')

  const produced = new Set<string>()
  for (const t of day.tasks) if (t.sourceRef) produced.add(t.sourceRef)
  const routines = day.virtualRoutines.filter((r) => !produced.has(r.id))

  const timedTasks = open
    .filter((t) => t.startTime)
    .sort((a, b) => ordinal(a.startTime!, b.startTime!) || byUserOrder(a, b))
  const timedRoutines = routines
    .filter((r) => r.startTime)
    .sort((a, b) => ordinal(a.startTime!, b.startTime!) || a.sortOrder - b.sortOrder)

  const schedule: RowItem[] = []
  let next = 0
  for (const r of timedRoutines) {
    while (next < timedTasks.length && timedTasks[next].startTime! <= r.startTime!) {
      schedule.push(taskItem(timedTasks[next++]))
    }
    schedule.push(routineItem(r))
  }
  while (next < timedTasks.length) schedule.push(taskItem(timedTasks[next++]))

  const onToday = day.date === today
  const overdue = onToday ? day.overdue.map((t) => taskItem(t, taskAge(t, today))) : []
  const own = open.filter((t) => !t.startTime).map((t) => taskItem(t))
  const virtual = routines.filter((r) => !r.startTime).map(routineItem)
  const done = [
    ...(onToday ? day.overdueDone.map((t) => taskItem(t, taskAge(t, today))) : []),
    ...finished.map((t) => taskItem(t)),
  ]

  return {
    schedule,
    taskParts: { overdue, own, virtual },
    tasks: [...overdue, ...own, ...virtual],
    done,
  }
}

/** The day's own tasks finished and in all (overdue ones are not counted). */
export function dayCounts(day: Pick<Day, 'tasks'>): { done: number; total: number } {
  let done = 0
  for (const t of day.tasks) if (t.status === 'done') done++
  return { done, total: day.tasks.length }
}

/** Keys of the task items of schedule, tasks and done, in page order: the keyboard order. */
export function dayPageKeys(groups: DayGroups): string[] {
  const keys: string[] = []
  for (const list of [groups.schedule, groups.tasks, groups.done]) {
    for (const item of list) if (item.kind === 'task') keys.push(item.key)
  }
  return keys
}

/**
 * The key list with `key` swapped with its neighbour `step` (−1 or +1) away; null when the key is
 * not in the list or already at that end.
 */
export function swapWithNeighbour(keys: readonly string[], key: string, step: -1 | 1): string[] | null {
  const index = keys.indexOf(key)
  const other = index + step
  if (index < 0 || other < 0 || other >= keys.length) return null
  const next = [...keys]
  next[index] = keys[other]
  next[other] = key
  return next
}
