// Calendar arithmetic on local calendar dates written "YYYY-MM-DD". Dates never pass through
// time-zone-shifted Date objects: a date is its text, its parts, or its day number (days since
// 1970-01-01 in the proleptic Gregorian calendar).

export interface DateParts {
  y: number
  /** 1–12 */
  m: number
  d: number
}

/** Answers the current local time. */
export type Clock = () => Date

export const systemClock: Clock = () => new Date()

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/
const TIME_RE = /^(\d{2}):(\d{2})$/
const MONTH_RE = /^(\d{4})-(\d{2})$/
const STAMP_RE = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})(?::(\d{2}))?$/

function isLeapYear(y: number): boolean {
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0
}

export function daysInMonth(y: number, m: number): number {
  if (m === 2) return isLeapYear(y) ? 29 : 28
  return m === 4 || m === 6 || m === 9 || m === 11 ? 30 : 31
}

export function parseDate(text: unknown): DateParts | undefined {
  if (typeof text !== 'string') return undefined
  const match = DATE_RE.exec(text)
  if (!match) return undefined
  const y = Number(match[1])
  const m = Number(match[2])
  const d = Number(match[3])
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return undefined
  return { y, m, d }
}

export function isDate(text: unknown): text is string {
  return parseDate(text) !== undefined
}

const pad = (n: number, width: number) => String(n).padStart(width, '0')

export function formatDate({ y, m, d }: DateParts): string {
  return `${pad(y, 4)}-${pad(m, 2)}-${pad(d, 2)}`
}

export function isTime(text: unknown): text is string {
  if (typeof text !== 'string') return false
  const match = TIME_RE.exec(text)
  return !!match && Number(match[1]) < 24 && Number(match[2]) < 60
}

/** Minutes since midnight of an "HH:MM" text (no range check). */
export function timeToMinutes(time: string): number {
  return Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5))
}

/** Day number of a date: days since 1970-01-01. */
export function daysFromCivil({ y, m, d }: DateParts): number {
  const yy = m <= 2 ? y - 1 : y
  const era = Math.floor(yy / 400)
  const yoe = yy - era * 400
  const mp = (m + 9) % 12
  const doy = Math.floor((153 * mp + 2) / 5) + d - 1
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy
  return era * 146097 + doe - 719468
}

export function civilFromDays(n: number): DateParts {
  const z = n + 719468
  const era = Math.floor(z / 146097)
  const doe = z - era * 146097
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365)
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100))
  const mp = Math.floor((5 * doy + 2) / 153)
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1
  const m = mp < 10 ? mp + 3 : mp - 9
  return { y: yoe + era * 400 + (m <= 2 ? 1 : 0), m, d }
}

export function requireDate(text: unknown): DateParts {
  const parts = parseDate(text)
  if (!parts) throw new RangeError('not a YYYY-MM-DD date: ' + JSON.stringify(text))
  return parts
}

export function dayNumber(date: string): number {
  return daysFromCivil(requireDate(date))
}

export function dateOfDayNumber(n: number): string {
  return formatDate(civilFromDays(n))
}

export function addDays(date: string, n: number): string {
  return dateOfDayNumber(dayNumber(date) + n)
}

/** Day number of b minus day number of a. */
export function daysBetween(a: string, b: string): number {
  return dayNumber(b) - dayNumber(a)
}

/** Monday 0 … Sunday 6. */
export function weekdayIndex(date: string): number {
  return (((dayNumber(date) + 3) % 7) + 7) % 7
}

interface IsoWeek {
  year: number
  week: number
}

/** ISO 8601 week: the Thursday of the date's Monday-based week decides the year. */
export function isoWeek(date: string): IsoWeek {
  const thursday = dayNumber(date) - weekdayIndex(date) + 3
  const year = civilFromDays(thursday).y
  const jan1 = daysFromCivil({ y: year, m: 1, d: 1 })
  return { year, week: Math.floor((thursday - jan1) / 7) + 1 }
}

/** Every date from `from` to `to` inclusive; empty when `to` is earlier. */
export function dateRange(from: string, to: string): string[] {
  const a = dayNumber(from)
  const b = dayNumber(to)
  const out: string[] = []
  for (let n = a; n <= b; n++) out.push(dateOfDayNumber(n))
  return out
}

function toTime(source: Clock | Date): Date {
  return typeof source === 'function' ? source() : source
}

/** The local date of a clock's time (or of a given time). */
export function todayOf(source: Clock | Date): string {
  const t = toTime(source)
  return formatDate({ y: t.getFullYear(), m: t.getMonth() + 1, d: t.getDate() })
}

/** The local time stamp "YYYY-MM-DD HH:MM:SS" of a clock's time (or of a given time). */
export function nowStamp(source: Clock | Date): string {
  const t = toTime(source)
  return `${todayOf(t)} ${pad(t.getHours(), 2)}:${pad(t.getMinutes(), 2)}:${pad(t.getSeconds(), 2)}`
}

/** Local midnight of a date's parts, correct for years below 100 too. */
export function localMidnight({ y, m, d }: DateParts, hours = 0, minutes = 0, seconds = 0): Date {
  const t = new Date(2000, 0, 1, hours, minutes, seconds, 0)
  t.setFullYear(y, m - 1, d)
  return t
}

/** Local time of "YYYY-MM-DD HH:MM" with optional ":SS". */
export function parseStamp(text: unknown): Date {
  const match = typeof text === 'string' ? STAMP_RE.exec(text) : null
  const parts = match ? parseDate(`${match[1]}-${match[2]}-${match[3]}`) : undefined
  const h = match ? Number(match[4]) : NaN
  const mi = match ? Number(match[5]) : NaN
  const s = match?.[6] === undefined ? 0 : Number(match[6])
  if (!parts || !(h < 24) || !(mi < 60) || !(s < 60)) {
    throw new RangeError('not a timestamp: ' + JSON.stringify(text))
  }
  return localMidnight(parts, h, mi, s)
}

interface FixedClock extends Clock {
  /** Moves the clock to another local time stamp. */
  set(text: string): void
}

/** A clock that always answers the given local time (a fresh Date each call). */
export function fixedClock(text: string): FixedClock {
  let time = parseStamp(text).getTime()
  const clock = (() => new Date(time)) as FixedClock
  clock.set = (next: string) => {
    time = parseStamp(next).getTime()
  }
  return clock
}

// Months: "YYYY-MM".

export function monthOf(date: string): string {
  return date.slice(0, 7)
}

function firstOfMonth(month: string): string {
  return `${month}-01`
}

export function isMonth(text: unknown): text is string {
  return typeof text === 'string' && MONTH_RE.test(text) && isDate(firstOfMonth(text))
}

export function addMonths(month: string, n: number): string {
  if (!isMonth(month)) throw new RangeError('not a YYYY-MM month: ' + JSON.stringify(month))
  const total = Number(month.slice(0, 4)) * 12 + (Number(month.slice(5, 7)) - 1) + n
  const y = Math.floor(total / 12)
  const m = total - y * 12 + 1
  return `${pad(y, 4)}-${pad(m, 2)}`
}

export type WeekStart = 1 | 7

/** Position of the date inside its displayed week: weeks begin on Monday (1) or Sunday (7). */
export function weekOffset(date: string, weekStart: WeekStart): number {
  const i = weekdayIndex(date)
  return weekStart === 7 ? (i + 1) % 7 : i
}

/** Weekday indexes (Monday 0 … Sunday 6) in display order. */
export function weekdayOrder(weekStart: WeekStart): number[] {
  return weekStart === 7 ? [6, 0, 1, 2, 3, 4, 5] : [0, 1, 2, 3, 4, 5, 6]
}

/** The six weeks a month grid shows. */
export function monthGridRange(month: string, weekStart: WeekStart): { from: string; to: string } {
  const first = firstOfMonth(month)
  const from = addDays(first, -weekOffset(first, weekStart))
  return { from, to: addDays(from, 41) }
}

/** Six rows of seven dates. */
export function monthGrid(month: string, weekStart: WeekStart): string[][] {
  const start = dayNumber(monthGridRange(month, weekStart).from)
  const rows: string[][] = []
  for (let r = 0; r < 6; r++) {
    const row: string[] = []
    for (let c = 0; c < 7; c++) row.push(dateOfDayNumber(start + r * 7 + c))
    rows.push(row)
  }
  return rows
}

export function inMonthGrid(date: string, month: string, weekStart: WeekStart): boolean {
  const { from, to } = monthGridRange(month, weekStart)
  return from <= date && date <= to
}

/** The date's day of the month placed in another month, lowered to that month's last day. */
export function sameDayInMonth(date: string, month: string): string {
  const parts = parseDate(date)
  if (!parts || !isMonth(month)) throw new RangeError('bad date or month')
  const y = Number(month.slice(0, 4))
  const m = Number(month.slice(5, 7))
  return formatDate({ y, m, d: Math.min(parts.d, daysInMonth(y, m)) })
}
