// The row items every list of rows draws, the context a list of rows gets from its page, and the
// split of a day's tasks every list of a day shows (in the order of ../model).
import type { Routine, Task } from '../backend'
import { daysBetween } from '../calendar'
import { byStartThenUserOrder, byUserOrder } from '../model'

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

/** Whole days from the task's date to `today`; null for a task without a date. */
export function taskAge(task: Pick<Task, 'scheduledDate'>, today: string): number | null {
  return task.scheduledDate ? daysBetween(task.scheduledDate, today) : null
}

export function taskItem(task: Task, age: number | null = null): TaskItem {
  return { kind: 'task', key: task.id, task, age }
}

export function routineItem(routine: Routine): RoutineItem {
  return { kind: 'virtual', key: `v:${routine.id}`, routine }
}

interface DayTasks {
  /** Open tasks with a start time, by start time (then the user's order). */
  timed: Task[]
  /** Open tasks without a start time, in the user's order. */
  untimed: Task[]
  /** Finished tasks, in the user's order. */
  finished: Task[]
}

/** A day's tasks split and ordered the way every list of a day shows them. */
export function sortDayTasks(tasks: readonly Task[]): DayTasks {
  const sorted = [...tasks].sort(byUserOrder)
  const open = sorted.filter((t) => t.status === 'todo')
  return {
    timed: open.filter((t) => t.startTime).sort(byStartThenUserOrder),
    untimed: open.filter((t) => !t.startTime),
    finished: sorted.filter((t) => t.status === 'done'),
  }
}
