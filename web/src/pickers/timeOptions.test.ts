import { describe, expect, it } from 'vitest'
import {
  NO_TYPE_AHEAD,
  QUARTER_HOURS,
  chooseEnd,
  chooseStart,
  endOptions,
  firstOfHour,
  startOptions,
  timeText,
  typeDigit,
  type TypeAhead,
} from './timeOptions'

describe('time options', () => {
  it('are the 96 quarter hours', () => {
    expect(QUARTER_HOURS).toHaveLength(96)
    expect([QUARTER_HOURS[0], QUARTER_HOURS[37], QUARTER_HOURS[95]]).toEqual(['00:00', '09:15', '23:45'])
  })

  it('list an odd opening start between its quarter hours, once', () => {
    const starts = startOptions('09:10', '09:10')
    expect(starts).toHaveLength(97)
    expect(starts.slice(36, 39)).toEqual(['09:00', '09:10', '09:15'])
    expect(startOptions('09:10', '14:05')).toHaveLength(98)
    expect(startOptions('9:10', 'bad')).toHaveLength(96)
  })

  it('have no end column without a start, and otherwise None and the later times', () => {
    expect(endOptions(null, null, null)).toEqual([])
    const ends = endOptions('22:50', '23:10', null)
    expect(ends).toEqual([null, '23:00', '23:10', '23:15', '23:30', '23:45'])
    expect(endOptions('23:45', null, null)).toEqual([null])
  })

  it.each([
    // value, chosen start, result
    [{ start: '10:00', end: '11:00' }, '11:30', { start: '11:30', end: null }],
    [{ start: '10:00', end: '11:00' }, '10:30', { start: '10:30', end: '11:00' }],
    [{ start: '10:00', end: '11:00' }, '11:00', { start: '11:00', end: null }],
    [{ start: null, end: null }, '08:15', { start: '08:15', end: null }],
  ])('choosing start %j then %s gives %j', (value, start, expected) => {
    expect(chooseStart(value, start)).toEqual(expected)
  })

  it.each([
    [{ start: '10:00', end: null }, '10:45', { start: '10:00', end: '10:45' }],
    [{ start: '10:00', end: '11:00' }, null, { start: '10:00', end: null }],
    [{ start: '10:00', end: null }, '09:00', { start: '10:00', end: null }],
    [{ start: null, end: null }, '09:00', { start: null, end: null }],
  ])('choosing end on %j with %s gives %j', (value, end, expected) => {
    expect(chooseEnd(value, end)).toEqual(expected)
  })

  it.each([
    ['09:00', '10:00', '09:00–10:00'],
    ['09:00', null, '09:00'],
    [null, null, ''],
  ])('show %s and %s as %j', (start, end, text) => {
    expect(timeText(start, end)).toBe(text)
  })
})

describe('time type-ahead', () => {
  const type = (steps: [string, number][]) => {
    let state: TypeAhead = NO_TYPE_AHEAD
    let hour = ''
    for (const [digit, at] of steps) ({ state, hour } = typeDigit(state, digit, at))
    return hour
  }

  it.each([
    ['1 then 7 jumps to 17', [['1', 0], ['7', 400]], '17'],
    ['2 then 9 reads 29, too big: 09', [['2', 0], ['9', 400]], '09'],
    ['1, a pause, then 5 starts anew: 05', [['1', 0], ['5', 1000]], '05'],
    ['a third digit keeps the last two: 1,2,3 → 23', [['1', 0], ['2', 100], ['3', 200]], '23'],
    ['2,3,5 → 35 is too big: 05', [['2', 0], ['3', 100], ['5', 200]], '05'],
    ['0 alone is midnight', [['0', 0]], '00'],
  ] as const)('%s', (_name, steps, hour) => {
    expect(type(steps.map(([d, t]) => [d, t]))).toBe(hour)
  })

  it('finds the first option of an hour, never None, and nothing where the hour has none', () => {
    const ends = endOptions('17:30', null, null)
    expect(firstOfHour(ends, '17')).toBe(1)
    expect(ends[1]).toBe('17:45')
    expect(firstOfHour(ends, '09')).toBe(-1)
    expect(firstOfHour(startOptions(null, null), '17')).toBe(68)
  })
})
