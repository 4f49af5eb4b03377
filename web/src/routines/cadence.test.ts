import { describe, expect, it, vi } from 'vitest'
import type { Routine } from '../backend'
import {
  cadenceSummary,
  collectRoutineEdit,
  initialRoutineDraft,
  routineFromText,
  routineSummary,
  submitRoutineLine,
  toggleMaskBit,
  weekdayToggles,
} from './cadence'

// 2025-03-12 is a Wednesday (weekday bit 2), day 12 of the month (month bit 11).
const TODAY = '2025-03-12'

function routine(partial: Partial<Routine> = {}): Routine {
  return {
    id: 'r1',
    title: 'Gym',
    note: '',
    cadence: 'daily',
    weekdayMask: 0,
    monthdayMask: 0,
    startTime: null,
    endTime: null,
    sortOrder: 1,
    createdAt: '2025-01-01 09:00:00',
    ...partial,
  }
}

describe('cadenceSummary and routineSummary', () => {
  it.each([
    [{ cadence: 'daily' }, 'en', 1, 'Daily'],
    [{ cadence: 'weekday' }, 'zh-Hans', 1, '工作日'],
    [{ cadence: 'weekly', weekdayMask: 0 }, 'en', 1, 'Weekly · Mon'],
    [{ cadence: 'monthly', monthdayMask: 0 }, 'en', 1, 'Monthly · 1'],
    [{ cadence: 'weekly', weekdayMask: 0b1001 }, 'en', 1, 'Weekly · Mon Thu'],
    [{ cadence: 'weekly', weekdayMask: 0b1000001 }, 'en', 1, 'Weekly · Mon Sun'],
    [{ cadence: 'weekly', weekdayMask: 0b1000001 }, 'en', 7, 'Weekly · Sun Mon'],
    [{ cadence: 'weekly', weekdayMask: 0b1000001 }, 'zh-Hans', 7, '每周 · 日 一'],
    [{ cadence: 'monthly', monthdayMask: (1 << 0) | (1 << 14) }, 'en', 1, 'Monthly · 1, 15'],
    [{ cadence: 'monthly', monthdayMask: (1 << 0) | (1 << 14) }, 'zh-Hans', 1, '每月 · 1、15 日'],
    [{ cadence: 'monthly', monthdayMask: 1 << 30 }, 'en', 1, 'Monthly · 31'],
  ] as const)('%j in %s, week from %i → %s', (fields, locale, weekStart, text) => {
    expect(cadenceSummary(routine(fields), locale, weekStart)).toBe(text)
  })

  it('adds the time, with an en dash before an end', () => {
    expect(routineSummary(routine({ cadence: 'weekly', weekdayMask: 9, startTime: '07:00' }), 'en', 1)).toBe('Weekly · Mon Thu · 07:00')
    expect(routineSummary(routine({ startTime: '07:00', endTime: '08:30' }), 'zh-Hans', 1)).toBe('每天 · 07:00–08:30')
    expect(routineSummary(routine(), 'en', 1)).toBe('Daily')
  })
})

describe('routine editor rules', () => {
  it.each([
    ['a daily routine proposes today', { cadence: 'daily' }, 1 << 2, 1 << 11],
    ['a weekly routine with mask 0 starts on Monday', { cadence: 'weekly' }, 1, 1 << 11],
    ['a monthly routine with mask 0 starts on the 1st', { cadence: 'monthly' }, 1 << 2, 1],
    ['own masks are kept', { cadence: 'weekly', weekdayMask: 0b101, monthdayMask: 0b110 }, 0b101, 0b110],
  ] as const)('%s', (_what, fields, week, month) => {
    const draft = initialRoutineDraft(routine(fields), TODAY)
    expect([draft.weekMask, draft.monthMask]).toEqual([week, month])
  })

  it('ignores a toggle that would leave no day', () => {
    expect(toggleMaskBit(0b1, 0b1)).toBe(0b1)
    expect(toggleMaskBit(0b1, 0b100)).toBe(0b101)
    expect(toggleMaskBit(0b101, 0b100)).toBe(0b1)
    expect(toggleMaskBit(1 << 30, 1 << 30)).toBe(1 << 30)
    expect(toggleMaskBit(1 << 30, 1)).toBe((1 << 30) + 1)
  })

  it('collects the title as typed (the routine actions apply the title rule) and only the mask of the cadence', () => {
    const daily = routine()
    const weekly = { ...initialRoutineDraft(daily, TODAY), cadence: 'weekly' as const, title: '  ' }
    expect(collectRoutineEdit(weekly)).toEqual({ title: '  ', note: '', cadence: 'weekly', startTime: null, endTime: null, weekdayMask: 1 << 2 })
    // Blank or not, trimmed or not, is the routine actions' to decide (see data/actions.test).
    expect(collectRoutineEdit({ ...weekly, title: '\u0085' }).title).toBe('\u0085')
    expect(collectRoutineEdit({ ...weekly, title: '\u0085Run\uFEFF ' }).title).toBe('\u0085Run\uFEFF ')
    const monthly = { ...initialRoutineDraft(daily, TODAY), cadence: 'monthly' as const, title: 'Run' }
    expect(collectRoutineEdit(monthly)).toEqual({
      note: '',
      cadence: 'monthly',
      startTime: null,
      endTime: null,
      title: 'Run',
      monthdayMask: 1 << 11,
    })
  })

  it('leaves out a mask that only restates a stored 0', () => {
    const weekly = routine({ cadence: 'weekly' })
    expect(collectRoutineEdit(initialRoutineDraft(weekly, TODAY), weekly)).not.toHaveProperty('weekdayMask')
    const monthly = routine({ cadence: 'monthly' })
    expect(collectRoutineEdit(initialRoutineDraft(monthly, TODAY), monthly)).not.toHaveProperty('monthdayMask')
    // Another day, or a daily routine switched to weekly on today's weekday, is sent.
    expect(collectRoutineEdit({ ...initialRoutineDraft(weekly, TODAY), weekMask: 0b11 }, weekly).weekdayMask).toBe(0b11)
    const daily = routine()
    expect(collectRoutineEdit({ ...initialRoutineDraft(daily, TODAY), cadence: 'weekly' }, daily).weekdayMask).toBe(1 << 2)
  })

  it.each([
    ['only the edited fields', ['note'], {}, { note: 'n' }],
    ['the title as typed, blank too', ['title'], { title: '  ' }, { title: '  ' }],
    ['both times when the time was changed', ['startTime', 'endTime'], { startTime: '07:00', endTime: null }, { startTime: '07:00', endTime: null }],
    ['a changed day of a weekly routine', ['weekMask'], { cadence: 'weekly', weekMask: 0b110 }, { weekdayMask: 0b110 }],
    ['the proposed days of a cadence switched to weekly', ['cadence'], { cadence: 'weekly' }, { cadence: 'weekly', weekdayMask: 1 << 2 }],
    ['no mask the user left alone', ['note'], { cadence: 'monthly' }, { note: 'n' }],
    ['no mask for a cadence that does not use it', ['weekMask'], { cadence: 'daily', weekMask: 0b110 }, {}],
  ] as const)('collects %s', (_what, edited, over, patch) => {
    const draft = { ...initialRoutineDraft(routine(), TODAY), note: 'n', ...over }
    expect(collectRoutineEdit(draft, routine(), new Set(edited))).toEqual(patch)
  })

  it('lays out the day buttons from the week start', () => {
    expect(weekdayToggles(7, 'en').map((d) => d.initial).join('')).toBe('SMTWTFS')
    expect(weekdayToggles(7, 'en')[0]).toEqual({ bit: 1 << 6, initial: 'S', name: 'Sunday' })
    expect(weekdayToggles(1, 'zh-Hans').map((d) => d.initial).join('')).toBe('一二三四五六日')
  })
})

describe('routineFromText', () => {
  it.each([
    ['gym every monday and thursday 7am', { title: 'gym', cadence: 'weekly', weekdayMask: 9, startTime: '07:00', endTime: null }],
    ['standup', { title: 'standup', cadence: 'daily', startTime: null, endTime: null }],
    // A date phrase is not read: it stays in the title.
    ['pay rent tomorrow', { title: 'pay rent tomorrow', cadence: 'daily', startTime: null, endTime: null }],
    ['   ', null],
  ] as const)('%j', (text, expected) => {
    const got = routineFromText(text, TODAY)
    if (expected === null) expect(got).toBeNull()
    else expect(got).toMatchObject(expected)
  })
})

describe('submitRoutineLine', () => {
  it.each([
    ['a blank line is empty', '   ', { kind: 'empty' }, null],
    ['a line of U+0085 (white space to the core) is empty', '\u0085', { kind: 'empty' }, null],
    ['U+0085 before 500 characters does not count', '\u0085' + 'x'.repeat(500), { kind: 'added', id: 'new1' }, { title: 'x'.repeat(500) }],
    ['a title of 501 characters adds nothing', 'x'.repeat(501) + ' daily', { kind: 'tooLong' }, null],
    ['a title of 500 characters is added', 'x'.repeat(500) + ' daily', { kind: 'added', id: 'new1' }, { title: 'x'.repeat(500), cadence: 'daily' }],
    [
      'a weekly line with a time',
      'gym every monday and thursday 7am',
      { kind: 'added', id: 'new1' },
      { title: 'gym', cadence: 'weekly', weekdayMask: 9, monthdayMask: 0, startTime: '07:00', endTime: null },
    ],
  ] as const)('%s', (_what, text, outcome, added) => {
    const addRoutine = vi.fn(() => ({ id: 'new1' }))
    expect(submitRoutineLine(text, TODAY, { addRoutine })).toEqual(outcome)
    if (added === null) expect(addRoutine).not.toHaveBeenCalled()
    else expect(addRoutine.mock.calls).toEqual([[expect.objectContaining(added)]])
  })
})
