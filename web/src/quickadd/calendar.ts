// Small calendar helpers for the quick-add parser. Dates are local calendar
// dates written "YYYY-MM-DD"; they are turned into day numbers (1970-01-01 is
// day 0) for arithmetic. Kept here so that the parser depends on nothing else.

export interface CivilDate {
  y: number
  m: number
  d: number
}

export function isLeapYear(y: number): boolean {
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0
}

export function daysInMonth(y: number, m: number): number {
  if (m === 2) return isLeapYear(y) ? 29 : 28
  if (m === 4 || m === 6 || m === 9 || m === 11) return 30
  return 31
}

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

function pad(n: number, width: number): string {
  return String(n).padStart(width, '0')
}

export function formatDate(date: CivilDate): string {
  return `${pad(date.y, 4)}-${pad(date.m, 2)}-${pad(date.d, 2)}`
}

/** Day number of a date (1970-01-01 = 0), era-based so it works for any year. */
export function daysFromCivil({ y, m, d }: CivilDate): number {
  const yy = m <= 2 ? y - 1 : y
  const era = Math.floor(yy / 400)
  const yoe = yy - era * 400
  const mp = (m + 9) % 12
  const doy = Math.floor((153 * mp + 2) / 5) + d - 1
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy
  return era * 146097 + doe - 719468
}

export function civilFromDays(n: number): CivilDate {
  const z = n + 719468
  const era = Math.floor(z / 146097)
  const doe = z - era * 146097
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365)
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100))
  const mp = Math.floor((5 * doy + 2) / 153)
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1
  const m = mp < 10 ? mp + 3 : mp - 9
  const y = yoe + era * 400 + (m <= 2 ? 1 : 0)
  return { y, m, d }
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

/** Monday 0 … Sunday 6, or null for a bad date. */
export function weekdayIndex(date: string): number | null {
  const parsed = parseDate(date)
  return parsed ? weekdayOfDays(daysFromCivil(parsed)) : null
}
