// The time picker's lists and choices: quarter hours, start and end options, and the digit
// type-ahead that jumps to an hour.
import { isTime } from '../calendar'

export interface TimeValue {
  start: string | null
  end: string | null
}

/** An option of the end column; null is "None" (no end). */
export type EndOption = string | null

const pad = (n: number) => String(n).padStart(2, '0')

/** 00:00, 00:15, … 23:45. */
export const QUARTER_HOURS: readonly string[] = Array.from({ length: 96 }, (_, i) => `${pad(Math.floor(i / 4))}:${pad((i % 4) * 15)}`)

function withExtras(extras: (string | null | undefined)[]): string[] {
  const set = new Set(QUARTER_HOURS)
  for (const t of extras) if (isTime(t)) set.add(t)
  return [...set].sort()
}

/** The quarter hours plus the opening start and the current start, sorted. */
export function startOptions(openStart: string | null, currentStart: string | null): string[] {
  return withExtras([openStart, currentStart])
}

/** None plus every candidate later than the start; nothing at all without a start. */
export function endOptions(start: string | null, openEnd: string | null, currentEnd: string | null): EndOption[] {
  if (!isTime(start)) return []
  return [null, ...withExtras([openEnd, currentEnd]).filter((t) => t > start)]
}

/** Choosing a start keeps the end only while it is still later. */
export function chooseStart(value: TimeValue, start: string): TimeValue {
  return { start, end: value.end !== null && value.end > start ? value.end : null }
}

/** Choosing an end (or None) keeps it only when it is later than the start. */
export function chooseEnd(value: TimeValue, end: EndOption): TimeValue {
  return { start: value.start, end: end !== null && value.start !== null && end > value.start ? end : null }
}

export interface TypeAhead {
  buffer: string
  /** Time of the last digit, ms. */
  at: number
}

const TYPE_AHEAD_MS = 1000
export const NO_TYPE_AHEAD: TypeAhead = { buffer: '', at: -Infinity }

/** Adds a typed digit; answers the new buffer and the hour ("00"–"23") it names. */
export function typeDigit(state: TypeAhead, digit: string, now: number): { state: TypeAhead; hour: string } {
  let buffer = (now - state.at < TYPE_AHEAD_MS ? state.buffer : '') + digit
  buffer = buffer.slice(-2)
  if (Number(buffer) > 23) buffer = buffer.slice(-1)
  return { state: { buffer, at: now }, hour: buffer.padStart(2, '0') }
}

/** Index of the first option of an hour (never None), or -1 when the list has none. */
export function firstOfHour(options: readonly EndOption[], hour: string): number {
  return options.findIndex((o) => o !== null && o.startsWith(hour + ':'))
}

/** The text a time field shows: "09:00–10:00", "09:00" or nothing. */
export function timeText(start: string | null, end: string | null): string {
  if (!start) return ''
  return end ? `${start}–${end}` : start
}
