// Small calendar helpers for the quick-add parser. Dates are local calendar
// dates written "YYYY-MM-DD"; they are turned into day numbers (1970-01-01 is
// day 0) for arithmetic. The parser refuses dates outside the years 1 to 9999.

import { civilFromDays, daysFromCivil, daysInMonth, formatDate, type DateParts } from '../calendar'

export { daysFromCivil } from '../calendar'

type CivilDate = DateParts

/** True for a real calendar date in the years 1 to 9999. */
export function isRealDate(y: number, m: number, d: number): boolean {
  return (
    Number.isInteger(y) &&
    Number.isInteger(m) &&
    Number.isInteger(d) &&
    y >= 1 &&
    y <= 9999 &&
    m >= 1 &&
    m <= 12 &&
    d >= 1 &&
    d <= daysInMonth(y, m)
  )
}

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/

/** {y, m, d} for a "YYYY-MM-DD" text naming a real date, else null. */
export function parseDate(text: unknown): CivilDate | null {
  if (typeof text !== 'string') return null
  const match = DATE_RE.exec(text)
  if (!match) return null
  const y = Number(match[1])
  const m = Number(match[2])
  const d = Number(match[3])
  return isRealDate(y, m, d) ? { y, m, d } : null
}

/** Monday 0 … Sunday 6 of a day number. */
export function weekdayOfDays(n: number): number {
  return (((n + 3) % 7) + 7) % 7
}

/** The date n days after a day number, or null when it leaves the years 1 to 9999. */
export function dateAt(days: number): string | null {
  const date = civilFromDays(days)
  return date.y >= 1 && date.y <= 9999 ? formatDate(date) : null
}

/** The date n days after `date` ("YYYY-MM-DD"), or null for a bad date or a date out of range. */
export function addDays(date: string, n: number): string | null {
  const parsed = parseDate(date)
  if (!parsed || !Number.isFinite(n)) return null
  return dateAt(daysFromCivil(parsed) + Math.trunc(n))
}
