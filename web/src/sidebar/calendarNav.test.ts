import { describe, expect, it } from 'vitest'
import { calendarMove, focusCandidate, markOf } from './calendarNav'

describe('calendar keys', () => {
  it.each([
    // key, focused, shown month, week start, date, month
    ['PageUp', '2025-03-31', '2025-03', 1, '2025-02-28', '2025-02'],
    ['PageUp', '2024-03-31', '2024-03', 1, '2024-02-29', '2024-02'],
    ['PageDown', '2025-01-31', '2025-01', 1, '2025-02-28', '2025-02'],
    ['ArrowRight', '2025-03-31', '2025-03', 1, '2025-04-01', '2025-03'], // visible in March's grid
    ['ArrowDown', '2025-04-02', '2025-03', 1, '2025-04-09', '2025-04'], // below the last row
    ['ArrowUp', '2025-03-03', '2025-03', 1, '2025-02-24', '2025-03'], // the grid's first day
    ['ArrowUp', '2025-02-24', '2025-03', 1, '2025-02-17', '2025-02'],
    ['ArrowLeft', '2025-03-12', '2025-03', 1, '2025-03-11', '2025-03'],
    ['Home', '2025-03-12', '2025-03', 1, '2025-03-10', '2025-03'], // Wednesday → Monday
    ['End', '2025-03-12', '2025-03', 1, '2025-03-16', '2025-03'],
    ['Home', '2025-03-12', '2025-03', 7, '2025-03-09', '2025-03'], // weeks from Sunday
    ['End', '2025-03-12', '2025-03', 7, '2025-03-15', '2025-03'],
  ] as const)('%s from %s in %s (week from %i) → %s, showing %s', (key, focused, month, weekStart, date, shown) => {
    expect(calendarMove(key, focused, month, weekStart)).toMatchObject({ date, month: shown })
  })

  it('steps the month on Page Up and Page Down only, and ignores other keys', () => {
    expect(calendarMove('PageUp', '2025-03-31', '2025-03', 1)?.monthStep).toBe(-1)
    expect(calendarMove('ArrowDown', '2025-04-02', '2025-03', 1)?.monthStep).toBeUndefined()
    expect(calendarMove('Enter', '2025-03-12', '2025-03', 1)).toBeUndefined()
  })
})

describe('calendar focus candidate', () => {
  const base = { last: null, selected: '2025-03-20', today: '2025-03-12', month: '2025-03', weekStart: 1 as const }
  it.each([
    ['the date last moved to, while in the grid', { last: '2025-04-02' }, '2025-04-02'],
    ['not the last date once it left the grid', { last: '2025-05-02' }, '2025-03-20'],
    ['the selected date in the shown month', {}, '2025-03-20'],
    ['not a selected date of a neighbouring month shown in the grid', { selected: '2025-02-25' }, '2025-03-12'],
    ['today when the selection is elsewhere', { selected: '2025-06-01' }, '2025-03-12'],
    ['the first of the month with neither', { selected: '2025-06-01', month: '2025-05' }, '2025-05-01'],
  ])('is %s', (_name, change, expected) => {
    expect(focusCandidate({ ...base, ...change })).toBe(expected)
  })
})

describe('calendar marks', () => {
  it.each([
    [{ open: 1, done: 0, hasNote: true }, 'solid'],
    [{ open: 0, done: 2, hasNote: false }, 'hollow'],
    [{ open: 0, done: 0, hasNote: true }, 'hollow'],
    [{ open: 0, done: 0, hasNote: false }, null],
    [undefined, null],
  ])('%j → %s', (summary, mark) => {
    expect(markOf(summary)).toBe(mark)
  })
})
