// The models of the Upcoming and Unscheduled views, and Upcoming's day labels.
import { format } from 'date-fns'
import { zhCN } from 'date-fns/locale'
import type { Task } from '../backend'
import { addDays, localDate } from '../calendar'
import { translate } from '../i18n'
import { sortDayTasks, taskAge, taskItem, type RowItem, type TaskItem } from '../rows'
import type { Locale } from '../i18n'

/** Upcoming shows the days from tomorrow to this many days after today. */
const UPCOMING_DAYS = 14

interface UpcomingDay {
  date: string
  /** Timed open tasks by time, untimed open tasks in their order, then finished tasks. */
  items: RowItem[]
}

interface UpcomingModel {
  /** Overdue tasks with their ages, then today's finished overdue ones not among them. */
  overdue: TaskItem[]
  /** Days with tasks, ascending. */
  days: UpcomingDay[]
}

/**
 * Groups the overdue list, today's finished overdue tasks and the tasks of the upcoming range
 * (today + 1 to today + 14) into Upcoming's model.
 */
export function groupUpcoming(
  overdue: readonly Task[],
  overdueDone: readonly Task[],
  rangeTasks: readonly Task[],
  today: string,
): UpcomingModel {
  const listed = new Set(overdue.map((t) => t.id))
  const late = [
    ...overdue.map((t) => taskItem(t, taskAge(t, today))),
    ...overdueDone.filter((t) => !listed.has(t.id)).map((t) => taskItem(t, taskAge(t, today))),
  ]

  // Only the range's days, even when a list still holds a task that has just left it.
  const first = addDays(today, 1)
  const last = addDays(today, UPCOMING_DAYS)
  const byDate = new Map<string, Task[]>()
  for (const t of rangeTasks) {
    if (!t.scheduledDate || t.scheduledDate < first || t.scheduledDate > last) continue
    let list = byDate.get(t.scheduledDate)
    if (!list) byDate.set(t.scheduledDate, (list = []))
    list.push(t)
  }
  const days = [...byDate.keys()].sort().map((date) => {
    const { timed, untimed, finished } = sortDayTasks(byDate.get(date)!)
    return { date, items: [...timed, ...untimed, ...finished].map((t) => taskItem(t)) }
  })
  return { overdue: late, days }
}

/** Keys of every task item of the model, in page order (the keyboard order). */
export function upcomingKeys(model: UpcomingModel): string[] {
  const keys = model.overdue.map((i) => i.key)
  for (const day of model.days) for (const item of day.items) if (item.kind === 'task') keys.push(item.key)
  return keys
}

/**
 * The model cut to its first `limit` rows in page order (overdue, then the days); days left
 * without rows are left out. The same model when it has no more rows than that.
 */
export function firstRows(model: UpcomingModel, limit: number): UpcomingModel {
  let left = limit - model.overdue.length
  for (const day of model.days) left -= day.items.length
  if (left >= 0) return model
  left = limit
  const overdue = model.overdue.slice(0, Math.max(0, left))
  left -= overdue.length
  const days: UpcomingDay[] = []
  for (const day of model.days) {
    if (left <= 0) break
    const items = day.items.slice(0, left)
    left -= items.length
    days.push(items.length === day.items.length ? day : { date: day.date, items })
  }
  return { overdue, days }
}

interface UnscheduledModel {
  open: TaskItem[]
  done: TaskItem[]
}

/** The unscheduled list (already in the user's order) split into open and finished tasks. */
export function groupUnscheduled(tasks: readonly Task[]): UnscheduledModel {
  return {
    open: tasks.filter((t) => t.status === 'todo').map((t) => taskItem(t)),
    done: tasks.filter((t) => t.status === 'done').map((t) => taskItem(t)),
  }
}

/**
 * "Tue Nov 24" (", 2026" when the year is not today's) / "11月24日 周二" ("2026年11月24日 周二");
 * tomorrow is prefixed with "Tomorrow · ".
 */
export function upcomingDayLabel(date: string, today: string, locale: Locale): string {
  const d = localDate(date)
  const otherYear = date.slice(0, 4) !== today.slice(0, 4)
  const label =
    locale === 'zh-Hans'
      ? `${format(d, otherYear ? 'yyyy年M月d日' : 'M月d日')} ${format(d, 'EEE', { locale: zhCN })}`
      : format(d, otherYear ? 'EEE MMM d, yyyy' : 'EEE MMM d')
  return date === addDays(today, 1) ? `${translate(locale, 'date.tomorrow')} · ${label}` : label
}
