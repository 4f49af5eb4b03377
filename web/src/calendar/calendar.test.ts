import { getISOWeek, getISOWeekYear } from 'date-fns'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  addDays,
  addMonths,
  civilFromDays,
  dateRange,
  daysBetween,
  daysFromCivil,
  daysInMonth,
  fixedClock,
  formatDate,
  inMonthGrid,
  isDate,
  isMonth,
  isTime,
  isoWeek,
  monthGrid,
  monthGridRange,
  nowStamp,
  parseDate,
  parseStamp,
  requireDate,
  sameDayInMonth,
  todayOf,
  weekdayIndex,
  weekOffset,
} from './dates'
import { dayHeaderLabel, dottedDate, localDate, longDateLabel, monthLabel, shortDateLabel, weekdayHeaders } from './labels'

describe('dates', () => {
  it.each([
    ['2026-02-28', true],
    ['2026-02-29', false],
    ['2024-02-29', true],
    ['1900-02-29', false],
    ['2000-02-29', true],
    ['2026-04-31', false],
    ['2026-13-01', false],
    ['2026-00-10', false],
    ['2026-1-01', false],
    ['2026-01-01 ', false],
    [20260101, false],
    [null, false],
  ])('isDate(%j) is %s', (text, ok) => {
    expect(isDate(text)).toBe(ok)
  })

  it('checks times', () => {
    expect(['00:00', '23:59', '09:30'].every(isTime)).toBe(true)
    expect(['24:00', '9:30', '12:60', '12:5', ' 12:00', 1230].some(isTime)).toBe(false)
  })

  it('converts day numbers both ways', () => {
    expect(daysFromCivil({ y: 1970, m: 1, d: 1 })).toBe(0)
    expect(daysFromCivil({ y: 2000, m: 3, d: 1 })).toBe(11017)
    expect(daysFromCivil({ y: 1969, m: 12, d: 31 })).toBe(-1)
    for (const n of [-800000, -1, 0, 59, 60, 10957, 20773, 2932896]) {
      expect(daysFromCivil(civilFromDays(n))).toBe(n)
    }
    expect(formatDate(civilFromDays(20773))).toBe('2026-11-16')
  })

  it('agrees with the platform calendar over four centuries', () => {
    for (let n = -80000; n <= 80000; n += 37) {
      const t = new Date(n * 86400000)
      const parts = civilFromDays(n)
      expect(parts).toEqual({ y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate() })
      expect(weekdayIndex(formatDate(parts))).toBe((t.getUTCDay() + 6) % 7)
    }
  })

  it('numbers ISO weeks like date-fns on every day of 2020–2032', () => {
    for (let n = daysFromCivil({ y: 2020, m: 1, d: 1 }); n <= daysFromCivil({ y: 2032, m: 12, d: 31 }); n++) {
      const date = formatDate(civilFromDays(n))
      const local = localDate(date)
      expect(isoWeek(date), date).toEqual({ year: getISOWeekYear(local), week: getISOWeek(local) })
    }
  })

  it('steps days across months, years and leap days', () => {
    expect(addDays('2026-12-31', 1)).toBe('2027-01-01')
    expect(addDays('2024-03-01', -1)).toBe('2024-02-29')
    expect(addDays('2026-11-16', -365)).toBe('2025-11-16')
    expect(daysBetween('2026-11-16', '2026-11-01')).toBe(-15)
    expect(dateRange('2026-12-30', '2027-01-02')).toEqual(['2026-12-30', '2026-12-31', '2027-01-01', '2027-01-02'])
    expect(dateRange('2026-01-02', '2026-01-01')).toEqual([])
  })

  it('refuses bad input with a range error that quotes the value', () => {
    expect(() => requireDate('2026-02-30')).toThrow(new RangeError('not a YYYY-MM-DD date: "2026-02-30"'))
    expect(() => addDays('x', 1)).toThrow(RangeError)
    expect(() => addMonths('2026-13', 1)).toThrow(new RangeError('not a YYYY-MM month: "2026-13"'))
    expect(() => parseStamp('2026-11-16T09:00')).toThrow(new RangeError('not a timestamp: "2026-11-16T09:00"'))
    expect(() => parseStamp('2026-11-16 24:00')).toThrow(RangeError)
    expect(() => sameDayInMonth('2026-01-31', 'x')).toThrow(new RangeError('bad date or month'))
  })

  it('numbers weekdays from Monday', () => {
    expect(weekdayIndex('2026-11-16')).toBe(0)
    expect(weekdayIndex('2026-11-22')).toBe(6)
    expect(weekdayIndex('1970-01-01')).toBe(3)
    expect(weekdayIndex('1969-12-29')).toBe(0)
  })

  it.each([
    ['2027-01-01', 2026, 53],
    ['2026-01-01', 2026, 1],
    ['2025-12-29', 2026, 1],
    ['2026-12-28', 2026, 53],
    ['2027-01-03', 2026, 53],
    ['2027-01-04', 2027, 1],
    ['2021-01-03', 2020, 53],
    ['2024-12-30', 2025, 1],
    ['2026-11-16', 2026, 47],
  ])('isoWeek(%s) = %i-W%i', (date, year, week) => {
    expect(isoWeek(date)).toEqual({ year, week })
  })

  it('handles months', () => {
    expect(addMonths('2026-01', -1)).toBe('2025-12')
    expect(addMonths('2026-11', 14)).toBe('2028-01')
    expect(isMonth('2026-02')).toBe(true)
    expect(isMonth('2026-2')).toBe(false)
    expect(isMonth('2026-00')).toBe(false)
    expect(sameDayInMonth('2026-01-31', '2026-02')).toBe('2026-02-28')
    expect(sameDayInMonth('2026-01-31', '2028-02')).toBe('2028-02-29')
    expect(sameDayInMonth('2026-01-15', '2026-04')).toBe('2026-04-15')
  })

  it.each([
    // month, week start, first cell, last cell
    ['2026-11', 1, '2026-10-26', '2026-12-06'],
    ['2026-11', 7, '2026-11-01', '2026-12-12'],
    ['2026-02', 1, '2026-01-26', '2026-03-08'],
    ['2026-02', 7, '2026-02-01', '2026-03-14'],
    ['2026-06', 1, '2026-06-01', '2026-07-12'],
    ['2026-06', 7, '2026-05-31', '2026-07-11'],
  ] as const)('month grid of %s with weeks from %i', (month, weekStart, from, to) => {
    expect(monthGridRange(month, weekStart)).toEqual({ from, to })
    const grid = monthGrid(month, weekStart)
    expect(grid).toHaveLength(6)
    expect(grid.every((row) => row.length === 7)).toBe(true)
    expect(grid[0][0]).toBe(from)
    expect(grid[5][6]).toBe(to)
    // Every column holds one weekday, the first the week's start.
    expect(weekOffset(grid[0][0], weekStart)).toBe(0)
    expect(grid.map((row) => weekdayIndex(row[0]))).toEqual(Array(6).fill(weekStart === 1 ? 0 : 6))
    expect(inMonthGrid(from, month, weekStart)).toBe(true)
    expect(inMonthGrid(addDays(to, 1), month, weekStart)).toBe(false)
    expect(inMonthGrid(addDays(from, -1), month, weekStart)).toBe(false)
  })
})

describe.each(['UTC', 'America/New_York', 'Asia/Shanghai', 'Pacific/Auckland'])('in time zone %s', (zone) => {
  const saved = process.env.TZ
  beforeAll(() => {
    process.env.TZ = zone
  })
  afterAll(() => {
    process.env.TZ = saved
  })

  it('runs in that zone', () => {
    const offsets: Record<string, number> = { UTC: 0, 'America/New_York': 300, 'Asia/Shanghai': -480, 'Pacific/Auckland': -780 }
    expect(new Date(Date.UTC(2026, 0, 15)).getTimezoneOffset()).toBe(offsets[zone])
  })

  it('reads clocks as local times', () => {
    const clock = fixedClock('2026-03-08 02:30:05')
    // In New York this wall time does not exist; the clock still answers a time on that date.
    expect(todayOf(clock)).toBe('2026-03-08')
    clock.set('2026-11-01 23:59:59')
    expect(nowStamp(clock)).toBe('2026-11-01 23:59:59')
    expect(clock()).not.toBe(clock())
    expect(nowStamp(parseStamp('0099-01-02 03:04'))).toBe('0099-01-02 03:04:00')
  })

  it('gives local midnight for a date', () => {
    for (const date of ['2026-03-08', '2026-11-01', '2026-04-05', '2026-09-27']) {
      const d = localDate(date)
      expect(todayOf(d)).toBe(date)
    }
  })

  it('formats labels on the right day', () => {
    expect(dayHeaderLabel('2026-11-16', 'en')).toBe('Mon · Nov 2026 · W47')
    expect(dayHeaderLabel('2026-03-08', 'en')).toBe('Sun · Mar 2026 · W10')
  })
})

describe('date labels', () => {
  it.each([
    ['2026-11-16', 'en', 'Mon · Nov 2026 · W47'],
    ['2026-11-16', 'zh-Hans', '周一 · 2026年11月 · 第47周'],
    ['2027-01-01', 'en', 'Fri · Jan 2027 · W53'],
    ['2027-01-01', 'zh-Hans', '周五 · 2027年1月 · 第53周'],
    ['2026-01-04', 'zh-Hans', '周日 · 2026年1月 · 第1周'],
  ] as const)('dayHeaderLabel(%s, %s) = %s', (date, locale, label) => {
    expect(dayHeaderLabel(date, locale)).toBe(label)
  })

  it('writes long, month, dotted and short labels', () => {
    expect(longDateLabel('2026-11-16', 'en')).toBe('Monday, November 16, 2026')
    expect(longDateLabel('2026-11-16', 'zh-Hans')).toBe('2026年11月16日 星期一')
    expect(monthLabel('2026-11', 'en')).toBe('Nov 2026')
    expect(monthLabel('2026-01', 'zh-Hans')).toBe('2026年1月')
    expect(dottedDate('2026-11-16')).toBe('2026.11.16')
    expect(shortDateLabel('2026-11-16', 'en')).toBe('Mon, Nov 16')
    expect(shortDateLabel('2026-11-16', 'en', '2026-01-01')).toBe('Mon, Nov 16')
    expect(shortDateLabel('2027-01-01', 'en', '2026-12-31')).toBe('Fri, Jan 1, 2027')
    expect(shortDateLabel('2026-11-16', 'zh-Hans')).toBe('11月16日 周一')
    expect(shortDateLabel('2027-01-01', 'zh-Hans', '2026-12-31')).toBe('2027年1月1日 周五')
  })

  it('heads the week in display order in both languages', () => {
    expect(weekdayHeaders(1, 'en').map((h) => h.short).join('')).toBe('MTWTFSS')
    expect(weekdayHeaders(7, 'en').map((h) => h.short).join('')).toBe('SMTWTFS')
    expect(weekdayHeaders(7, 'en')[0].full).toBe('Sunday')
    expect(weekdayHeaders(1, 'en')[6].full).toBe('Sunday')
    expect(weekdayHeaders(1, 'zh-Hans').map((h) => h.short).join('')).toBe('一二三四五六日')
    expect(weekdayHeaders(7, 'zh-Hans').map((h) => h.short).join('')).toBe('日一二三四五六')
    expect(weekdayHeaders(7, 'zh-Hans')[0].full).toBe('星期日')
    expect(weekdayHeaders(1, 'zh-Hans')[0].full).toBe('星期一')
  })

  it('refuses a bad date', () => {
    expect(() => localDate('2026-02-30')).toThrow('not a YYYY-MM-DD date: "2026-02-30"')
    expect(parseDate('2026-02-30')).toBeUndefined()
  })
})

describe('days in month', () => {
  it('knows month lengths', () => {
    expect([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].map((m) => daysInMonth(2026, m))).toEqual([
      31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
    ])
    expect(daysInMonth(2024, 2)).toBe(29)
    expect(daysInMonth(2100, 2)).toBe(28)
  })
})
