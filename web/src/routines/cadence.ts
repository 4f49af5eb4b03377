// How a routine repeats, as one line of text, and the rules of the routine editor's day masks.
import type { Routine, RoutinePatch } from '../backend'
import { weekdayHeaders, weekdayIndex, weekdayOrder, type WeekStart } from '../calendar'
import type { NewRoutineInput } from '../data'
import { translate } from '../i18n'
import { checkTitle, trimWs } from '../lib'
import type { Locale } from '../i18n'
import { parseQuickAdd } from '../quickadd'

type Cadence = Routine['cadence']

/** The cadence options, in the editor's order, with their catalog keys. */
export const CADENCE_OPTIONS = [
  { value: 'daily', label: 'routines.daily' },
  { value: 'weekday', label: 'routines.weekdays' },
  { value: 'weekly', label: 'routines.weekly' },
  { value: 'monthly', label: 'routines.monthly' },
] as const satisfies ReadonlyArray<{ value: Cadence; label: Parameters<typeof translate>[1] }>

const WEEKDAY_NAMES: Readonly<Record<Locale, readonly string[]>> = {
  en: ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'],
  'zh-Hans': ['一', '二', '三', '四', '五', '六', '日'],
}

/** Bit indexes set in a mask, ascending; a mask of 0 reads as bit 0 alone. */
function maskBits(mask: number, size: number): number[] {
  const bits: number[] = []
  for (let i = 0; i < size; i++) if (mask & (1 << i)) bits.push(i)
  return bits.length ? bits : [0]
}

/** "Daily", "Weekdays", "Weekly · Mon Thu", "Monthly · 1, 15" / "每月 · 1、15 日". */
export function cadenceSummary(
  routine: Pick<Routine, 'cadence' | 'weekdayMask' | 'monthdayMask'>,
  locale: Locale,
  weekStart: WeekStart,
): string {
  switch (routine.cadence) {
    case 'daily':
      return translate(locale, 'routines.daily')
    case 'weekday':
      return translate(locale, 'routines.weekdays')
    case 'weekly': {
      const set = new Set(maskBits(routine.weekdayMask, 7))
      const names = weekdayOrder(weekStart)
        .filter((i) => set.has(i))
        .map((i) => WEEKDAY_NAMES[locale][i])
      return `${translate(locale, 'routines.weekly')} · ${names.join(' ')}`
    }
    case 'monthly': {
      const days = maskBits(routine.monthdayMask, 31).map((i) => i + 1)
      const list = locale === 'zh-Hans' ? `${days.join('、')} 日` : days.join(', ')
      return `${translate(locale, 'routines.monthly')} · ${list}`
    }
  }
}

/** The cadence summary, then " · " and the time ("07:00–08:00" or "07:00") when it has one. */
export function routineSummary(
  routine: Pick<Routine, 'cadence' | 'weekdayMask' | 'monthdayMask' | 'startTime' | 'endTime'>,
  locale: Locale,
  weekStart: WeekStart,
): string {
  const summary = cadenceSummary(routine, locale, weekStart)
  if (!routine.startTime) return summary
  const time = routine.endTime ? `${routine.startTime}–${routine.endTime}` : routine.startTime
  return `${summary} · ${time}`
}

interface WeekdayToggle {
  /** The weekday's bit in the week mask (bit 0 Monday). */
  bit: number
  /** What the button shows: "M" / "一". */
  initial: string
  /** Its accessible name: "Monday" / "星期一". */
  name: string
}

/** The editor's seven day buttons in the order of the week. */
export function weekdayToggles(weekStart: WeekStart, locale: Locale): WeekdayToggle[] {
  const headers = weekdayHeaders(weekStart, locale)
  return weekdayOrder(weekStart).map((i, n) => ({ bit: 1 << i, initial: headers[n].short, name: headers[n].full }))
}

// ---- the editor ----

export interface RoutineDraft {
  title: string
  startTime: string | null
  endTime: string | null
  note: string
  cadence: Cadence
  weekMask: number
  monthMask: number
}

/**
 * The week mask the editor starts with: the routine's own when not 0; Monday when the routine is
 * already weekly (a 0 mask means Monday there); else today's weekday, so that switching a daily
 * routine to weekly proposes today.
 */
function initialWeekMask(routine: Pick<Routine, 'cadence' | 'weekdayMask'>, today: string): number {
  if (routine.weekdayMask !== 0) return routine.weekdayMask
  return routine.cadence === 'weekly' ? 1 : 1 << weekdayIndex(today)
}

/** As initialWeekMask for days of the month: the 1st when already monthly, else today's day. */
function initialMonthMask(routine: Pick<Routine, 'cadence' | 'monthdayMask'>, today: string): number {
  if (routine.monthdayMask !== 0) return routine.monthdayMask
  return routine.cadence === 'monthly' ? 1 : 1 << (Number(today.slice(8, 10)) - 1)
}

export function initialRoutineDraft(routine: Routine, today: string): RoutineDraft {
  return {
    title: routine.title,
    startTime: routine.startTime,
    endTime: routine.endTime,
    note: routine.note,
    cadence: routine.cadence,
    weekMask: initialWeekMask(routine, today),
    monthMask: initialMonthMask(routine, today),
  }
}

/** Flips `bit` in the mask; a flip that would leave no day is ignored. */
export function toggleMaskBit(mask: number, bit: number): number {
  const next = (mask ^ bit) >>> 0
  return next === 0 ? mask : next
}

/**
 * The fields a commit hands to `updateRoutine` (which sends only what changed, and applies the
 * title rule: a blank title leaves the stored one): of the fields the user `edited` (every field
 * when not given), the title as typed; the week mask only for a weekly and the month mask only for
 * a monthly routine, when the user changed that mask or
 * the cadence (switching to weekly proposes its mask). With the stored routine given, a mask of
 * Monday alone (the 1st alone) is left out where the stored mask is 0, which reads the same:
 * opening and closing the editor of such a routine then writes nothing.
 */
export function collectRoutineEdit(
  draft: RoutineDraft,
  stored?: Pick<Routine, 'weekdayMask' | 'monthdayMask'>,
  edited?: ReadonlySet<keyof RoutineDraft>,
): RoutinePatch {
  const has = (field: keyof RoutineDraft) => !edited || edited.has(field)
  const patch: RoutinePatch = {}
  if (has('note')) patch.note = draft.note
  if (has('cadence')) patch.cadence = draft.cadence
  if (has('startTime')) patch.startTime = draft.startTime
  if (has('endTime')) patch.endTime = draft.endTime
  if (has('title')) patch.title = draft.title
  const week = has('cadence') || has('weekMask')
  const month = has('cadence') || has('monthMask')
  if (draft.cadence === 'weekly' && week && !(stored?.weekdayMask === 0 && draft.weekMask === 1)) patch.weekdayMask = draft.weekMask
  if (draft.cadence === 'monthly' && month && !(stored?.monthdayMask === 0 && draft.monthMask === 1)) patch.monthdayMask = draft.monthMask
  return patch
}

/**
 * What the routines' add row adds for a typed line: read for a repeat phrase and times only, never
 * a date; daily when no repeat phrase is found. Null for a blank line.
 */
export function routineFromText(text: string, today: string): NewRoutineInput | null {
  const trimmed = trimWs(text)
  if (!trimmed) return null
  const parsed = parseQuickAdd(trimmed, today, { dates: false })
  const input: NewRoutineInput = {
    title: parsed.title,
    cadence: parsed.recurrence?.cadence ?? 'daily',
    startTime: parsed.time?.start ?? null,
    endTime: parsed.time?.end ?? null,
  }
  if (parsed.recurrence) {
    input.weekdayMask = parsed.recurrence.weekdayMask
    input.monthdayMask = parsed.recurrence.monthdayMask
  }
  return input
}

export interface AddRoutineTarget {
  addRoutine(input: NewRoutineInput): { id: string }
}

type AddRoutineOutcome = { kind: 'empty' } | { kind: 'tooLong' } | { kind: 'added'; id: string }

/**
 * The routines' add row's submit: a blank line is "empty"; a title longer than the core keeps adds
 * nothing (the line stays for fixing); else the routine is added and its id answered.
 */
export function submitRoutineLine(text: string, today: string, target: AddRoutineTarget): AddRoutineOutcome {
  const input = routineFromText(text, today)
  const title = checkTitle(input?.title ?? '')
  if (input === null || title.kind === 'blank') return { kind: 'empty' }
  if (title.kind === 'tooLong') return { kind: 'tooLong' }
  return { kind: 'added', id: target.addRoutine({ ...input, title: title.title }).id }
}
