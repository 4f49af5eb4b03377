// Keyboard moves and the roving focus of the sidebar calendar. The calendar keeps its month while
// the target date is still visible in the grid (also a day of the neighbouring month).
import { addDays, addMonths, inMonthGrid, monthOf, sameDayInMonth, weekOffset, type WeekStart } from '../calendar'

interface CalendarMove {
  date: string
  /** The month the calendar shows afterwards. */
  month: string
  /** Page Up / Page Down: the month step taken. */
  monthStep?: -1 | 1
}

const DAY_STEPS: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }

/** Where a key on the focused day button leads; undefined for keys the calendar leaves alone. */
export function calendarMove(key: string, focused: string, calMonth: string, weekStart: WeekStart): CalendarMove | undefined {
  let date: string
  if (key in DAY_STEPS) date = addDays(focused, DAY_STEPS[key])
  else if (key === 'Home') date = addDays(focused, -weekOffset(focused, weekStart))
  else if (key === 'End') date = addDays(focused, 6 - weekOffset(focused, weekStart))
  else if (key === 'PageUp' || key === 'PageDown') {
    const monthStep = key === 'PageUp' ? -1 : 1
    const month = addMonths(calMonth, monthStep)
    return { date: sameDayInMonth(focused, month), month, monthStep }
  } else return undefined
  return { date, month: inMonthGrid(date, calMonth, weekStart) ? calMonth : monthOf(date) }
}

interface FocusInputs {
  /** The date last moved to by key or click, while the focus stays in the grid. */
  last: string | null
  selected: string
  today: string
  month: string
  weekStart: WeekStart
}

/** The one day button in the tab order. */
export function focusCandidate({ last, selected, today, month, weekStart }: FocusInputs): string {
  if (last && inMonthGrid(last, month, weekStart)) return last
  if (monthOf(selected) === month) return selected
  if (monthOf(today) === month) return today
  return `${month}-01`
}

type CalendarMark = 'solid' | 'hollow' | null

/** The mark under a day: open tasks a solid dot; only finished tasks or a note a hollow one. */
export function markOf(summary: { open: number; done: number; hasNote: boolean } | undefined): CalendarMark {
  if (!summary) return null
  if (summary.open > 0) return 'solid'
  if (summary.done > 0 || summary.hasNote) return 'hollow'
  return null
}
