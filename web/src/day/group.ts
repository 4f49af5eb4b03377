// How a day record becomes the day page's groups.
import type { Day } from '../backend'
import { ordinal } from '../model'
import { routineItem, sortDayTasks, taskAge, taskItem, type RoutineItem, type RowItem, type TaskItem } from '../rows'

interface DayGroups {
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

type DayRecord = Pick<Day, 'date' | 'tasks' | 'overdue' | 'overdueDone' | 'virtualRoutines'>

export function groupDayPage(day: DayRecord, today: string): DayGroups {
  const { timed: timedTasks, untimed, finished } = sortDayTasks(day.tasks)

  const produced = new Set<string>()
  for (const t of day.tasks) if (t.sourceRef) produced.add(t.sourceRef)
  const routines = day.virtualRoutines.filter((r) => !produced.has(r.id))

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
  const own = untimed.map((t) => taskItem(t))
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
