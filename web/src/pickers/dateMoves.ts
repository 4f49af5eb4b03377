// Keyboard moves of the date picker. Unlike the sidebar calendar, the picker always shows the
// month of its active date, even when the date is still visible in the grid.
import { addDays, addMonths, monthOf, sameDayInMonth } from '../calendar'

export interface PickerCursor {
  /** The shown month, "YYYY-MM". */
  month: string
  /** The active date (the keyboard cursor). */
  active: string
}

const DAY_STEPS: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }

/** The cursor after a key, counted from `from` (the focused day, else the active date); undefined for other keys. */
export function pickerMove(cursor: PickerCursor, key: string, from: string = cursor.active): PickerCursor | undefined {
  const step = DAY_STEPS[key]
  if (step !== undefined) {
    const active = addDays(from, step)
    return { month: monthOf(active), active }
  }
  if (key === 'PageUp' || key === 'PageDown') {
    const month = addMonths(cursor.month, key === 'PageUp' ? -1 : 1)
    return { month, active: sameDayInMonth(cursor.active, month) }
  }
  return undefined
}
