// Shared records of the quick-add parser.

/** A day-part class, carried by words such as 下午 or "evening". */
export type DayPart = 'night' | 'am' | 'noon' | 'pm' | 'eve'

type Cadence = 'daily' | 'weekday' | 'weekly' | 'monthly'

/** A repetition, with the masks of the core's routine record. */
export interface Recurrence {
  cadence: Cadence
  /** bit 0 = Monday … bit 6 = Sunday */
  weekdayMask: number
  /** bit N−1 = day N of the month; bit 30 also stands for the last day of shorter months */
  monthdayMask: number
}

interface TimeRange {
  /** "HH:MM" */
  start: string
  /** "HH:MM", later than start, or null */
  end: string | null
}

export interface QuickAddResult {
  title: string
  date: string | null
  time: TimeRange | null
  recurrence: Recurrence | null
}

export interface QuickAddOptions {
  /** false: a date is never taken (the routines add row). Default true. */
  dates?: boolean
}

/** One written clock time. */
export interface TimeAtom {
  h: number
  m: number
  period: DayPart | null
  ap: 'am' | 'pm' | null
  form: 'word' | 'colon' | 'dot' | 'dian' | 'bare'
  /** the hour is written in Chinese numerals */
  cn: boolean
}

/** Times in minutes after midnight. */
export interface MinuteRange {
  start: number
  end: number | null
}

export type DateClass = 'strong' | 'weak' | 'start' | 'abbr' | 'satsun'

interface TokenBase {
  from: number
  to: number
}

export interface RecurToken extends TokenBase {
  kind: 'recur'
  rec: Recurrence
  every: boolean
  period: DayPart | null
}

export interface DateToken extends TokenBase {
  kind: 'date'
  date: string
  dateClass: DateClass
  period: DayPart | null
}

export interface TimeToken extends TokenBase {
  kind: 'time'
  time: MinuteRange
  atoms: TimeAtom[]
  inherit: DayPart | null
  strong: boolean
  doubtful: boolean
}

export interface DurToken extends TokenBase {
  kind: 'dur'
  minutes: number
}

export interface EndToken extends TokenBase {
  kind: 'end'
  endAtom: TimeAtom
}

export type Token = RecurToken | DateToken | TimeToken | DurToken | EndToken
