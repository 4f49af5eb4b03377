// @vitest-environment node
import { describe, expect, it } from 'vitest'
import {
  clockValue,
  formatClock,
  isPhraseEnd,
  isPhraseStart,
  parseChineseNumber,
  readDate,
  readDuration,
  readEndTime,
  readRepetition,
  readTime,
  readTimeAtom,
  resolveTimeRange,
} from './grammar'
import { normalizeQuickAddText, scanTokens } from './parser'
import type { DayPart, TimeAtom } from './types'

const TODAY = '2025-03-12' // a Wednesday

/** The time read at the start of a line, as "HH:MM" or "HH:MM-HH:MM", or null. */
function timeOf(text: string, handed: DayPart | null = null): string | null {
  const token = readTime(normalizeQuickAddText(text), 0, handed)
  if (!token) return null
  const { start, end } = token.time
  return end === null ? formatClock(start) : `${formatClock(start)}-${formatClock(end)}`
}

function atom(text: string): TimeAtom {
  const read = readTimeAtom(text, 0)
  if (!read) throw new Error(`no atom in ${text}`)
  return read.atom
}

describe('parseChineseNumber', () => {
  it.each([
    ['十', 10],
    ['十五', 15],
    ['二十', 20],
    ['二十三', 23],
    ['三十一', 31],
    ['两', 2],
    ['〇五', 5],
    ['零五', 5],
    ['七', 7],
    ['15', 15],
    ['007', 7],
    ['零十', null],
    ['〇十', null],
    ['十十', null],
    ['一二', null],
    ['一二三', null],
    ['一十二十', null],
    ['三四十', null],
    ['十二三', null],
    ['十半', null],
    ['百', null],
    ['', null],
    ['1一', null],
  ])('%j is %s', (text, value) => {
    expect(parseChineseNumber(text)).toBe(value)
  })
})

describe('word positions', () => {
  it.each([
    ['x mon', 2, true],
    ['xmon', 1, false],
    ['(mon', 1, true],
    ['"mon', 1, true],
    ['会mon', 1, true],
    ['$9.30', 1, false],
    ['a+2d', 1, false],
    ['a +2d', 2, true],
    ['x明天', 1, true],
    ['.mon', 1, false],
  ])('a phrase may start in %j at %i: %s', (text, pos, ok) => {
    expect(isPhraseStart(text, pos)).toBe(ok)
  })

  it.each([
    ['mon', 3, true],
    ['monkey', 3, false],
    ['mon-fri', 3, true],
    ['mon, x', 3, true],
    ['9.30.', 4, true],
    ['9.30. x', 4, true],
    ['9.30.5', 4, false],
    ['9.30kg', 4, false],
    ['明天x', 2, true],
    ['3pm会', 3, true],
  ])('a phrase may end in %j at %i: %s', (text, pos, ok) => {
    expect(isPhraseEnd(text, pos)).toBe(ok)
  })
})

describe('clock values', () => {
  it.each([
    ['3点', '15:00'],
    ['8点', '08:00'],
    ['5点', '17:00'],
    ['6点', '06:00'],
    ['12点', '12:00'],
    ['0点', '00:00'],
    ['二十三点', '23:00'],
    ['〇五点', '17:00'],
    ['下午3点', '15:00'],
    ['下午12点', '12:00'],
    ['上午11点', '11:00'],
    ['早上8点', '08:00'],
    ['早上13点', null],
    ['晚上12点', null],
    ['晚上8点', '20:00'],
    ['晚上3点', null],
    ['晚上22点', '22:00'],
    ['半夜12点', '00:00'],
    ['凌晨2点', '02:00'],
    ['中午1点', '13:00'],
    ['中午12点', '12:00'],
    ['中午8点', null],
    ['24点', null],
    ['3点半', '15:30'],
    ['3点一刻', '15:15'],
    ['3点三刻', '15:45'],
    ['3点15', '15:15'],
    ['3点15分', '15:15'],
    ['下午3点 30', '15:30'],
    ['3点 15 分', '15:15'],
    ['3点\u300015', '15:15'],
    ['下午3点 30人', '15:00'],
    ['3点 2楼', '15:00'],
    ['三点二十分', '15:20'],
    ['三点五分', '15:05'],
    ['十点钟', '10:00'],
    ['3点整', '15:00'],
    ['3点左右', '15:00'],
    ['3点60分', null],
    ['3时', '15:00'],
    ['3:30pm', '15:30'],
    ['3 p.m.', '15:00'],
    ['3pm', '15:00'],
    ['12am', '00:00'],
    ['12pm', '12:00'],
    ['13pm', null],
    ['pm3:30', '15:30'],
    ['p.m. 3:30', '15:30'],
    ['pm3', null],
    ['下午3pm', null],
    ['三pm', null],
    ['3:00', '03:00'],
    ['23:59', '23:59'],
    ['24:00', null],
    ['3:60', null],
    ['noon', '12:00'],
    ['midnight', '00:00'],
    ['3', null],
  ])('%j is %s', (text, time) => {
    expect(timeOf(text)).toBe(time)
  })

  it('reads 时 as an hour only when it does not start a word', () => {
    expect(readTimeAtom('3时间', 0)?.atom.form).toBe('bare')
    expect(readTimeAtom('3时候', 0)?.atom.form).toBe('bare')
    expect(readTimeAtom('3时', 0)?.atom.form).toBe('dian')
  })

  it('drops numerals from the end of a Chinese hour until it is an hour', () => {
    expect(readTimeAtom('十二三', 0)).toEqual({
      atom: { h: 12, m: 0, period: null, ap: null, form: 'bare', cn: true },
      end: 2,
    })
    expect(readTimeAtom('三十五点', 0)).toMatchObject({ atom: { h: 3, form: 'bare' }, end: 1 })
  })

  it('applies a handed-over day part to a bare hour', () => {
    expect(timeOf('8', 'eve')).toBe('20:00')
    expect(timeOf('9', 'am')).toBe('09:00')
    expect(timeOf('3点', 'pm')).toBe('15:00')
    expect(timeOf('10点', 'eve')).toBe('22:00')
    expect(timeOf('3', 'eve')).toBeNull()
  })

  it('follows the hour table for every class', () => {
    const values = (period: DayPart | null) =>
      Array.from({ length: 25 }, (_, h) => clockValue({ h, m: 0, period, ap: null, form: 'dian', cn: false }))
    const hours = (list: Array<number | null>) => list.map((v) => (v === null ? null : v / 60))
    const n = null
    expect(hours(values('am'))).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, n, n, n, n, n, n, n, n, n, n, n, n])
    expect(hours(values('night'))).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, n, n, n, n, n, n, n, n, n, n, n, n])
    expect(hours(values('noon'))).toEqual([n, 13, 14, 15, 16, n, n, n, n, n, n, 11, 12, n, n, n, n, n, n, n, n, n, n, n, n])
    expect(hours(values('pm'))).toEqual([12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, n])
    expect(hours(values('eve'))).toEqual([n, n, n, n, n, 17, 18, 19, 20, 21, 22, 23, n, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, n])
    expect(hours(values(null))).toEqual([0, 13, 14, 15, 16, 17, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, n])
  })
})

describe('dot times', () => {
  it.each([
    ['9.30', '09:30'],
    ['7.45', '07:45'],
    ['18.00', '18:00'],
    ['5.30', null],
    ['12.50', null],
    ['¥9.30', null],
    ['9.30 kg', null],
    ['9.30元', null],
    ['9.30%', null],
    ['9.30k', null],
    ['9.30kg', null],
    ['9.30.1', null],
    // a dot right after the minutes reads as a version or date, not a time
    ['9.30.', null],
  ])('%j is %s', (text, time) => {
    const token = readTime(normalizeQuickAddText(text), text.startsWith('¥') ? 1 : 0)
    expect(token ? formatClock(token.time.start) : null).toBe(time)
  })

  it('refuses a dot time after an ASCII sign', () => {
    expect(readTime('$9.30', 1)).toBeNull()
  })

  it('makes a dot time strong only after "at" or "@"', () => {
    expect(readTime('at 9.30', 0)?.strong).toBe(true)
    expect(readTime('@9.30', 0)?.strong).toBe(true)
    expect(readTime('9.30', 0)?.strong).toBe(false)
    expect(readTime('from 9.30', 0)?.strong).toBe(false)
  })
})

describe('ranges', () => {
  it.each([
    ['3-5pm', '15:00-17:00'],
    ['11-1pm', '11:00-13:00'],
    ['9am-5', '09:00-17:00'],
    ['9am until 5', '09:00-17:00'],
    ['9am to 5pm', '09:00-17:00'],
    ['10:00–11:30', '10:00-11:30'],
    ['3点到5点', '15:00-17:00'],
    ['3到5点', '15:00-17:00'],
    ['三到五点', '15:00-17:00'],
    ['下午3点到5点', '15:00-17:00'],
    ['上午9点到下午5点', '09:00-17:00'],
    ['8点-10点', '08:00-10:00'],
    ['10点到1点', '10:00-13:00'],
    ['from 2 to 4pm', '14:00-16:00'],
    ['从3点至5点', '15:00-17:00'],
    ['22:00-1:00', '22:00'],
    ['5pm-3pm', '17:00'],
    ['9 to 5', null],
  ])('%j is %s', (text, time) => {
    expect(timeOf(text)).toBe(time)
  })

  it('borrows the handed-over class for both ends', () => {
    expect(resolveTimeRange(atom('7'), atom('9点'), 'eve')).toEqual({ start: 19 * 60, end: 21 * 60 })
    expect(timeOf('8-10', 'eve')).toBe('20:00')
  })
})

describe('time refusals', () => {
  it.each(['第三点', '有一点', '差一点', '这两点', '三点意见', '两点建议', '1点要求', '3点注意'])('%j is not a time', (text) => {
    const norm = normalizeQuickAddText(text)
    const pos = /[0-9一二两三]/.exec(norm)!.index
    expect(readTime(norm, pos)).toBeNull()
  })

  it('keeps a classed or prefixed 点 time', () => {
    expect(readTime('下午三点意见', 0)).not.toBeNull()
    expect(readTime('从三点', 0)).not.toBeNull()
  })

  it('marks 一点 and 两点 without a day part as doubtful', () => {
    expect(readTime('两点', 0)?.doubtful).toBe(true)
    expect(readTime('一点', 0)?.doubtful).toBe(true)
    expect(readTime('三点', 0)?.doubtful).toBe(false)
    expect(readTime('2点', 0)?.doubtful).toBe(false)
    expect(readTime('两点', 0, 'pm')?.doubtful).toBe(false)
  })

  it('keeps Latin times to whole words', () => {
    expect(readTime('x3pm', 1)).toBeNull()
    expect(readTime('3pmx', 0)).toBeNull()
    expect(readTime('at 5', 0)).toBeNull()
  })
})

describe('durations and end times', () => {
  it.each([
    ['for 1h30m', 90],
    ['for 1h 30 min', 90],
    ['for 2h', 120],
    ['for 1.5 hours', 90],
    ['for 90 min', 90],
    ['for 45m', 45],
    ['for 0.01 hours', 1],
    ['for an hour', 60],
    ['for one hour', 60],
    ['for half an hour', 30],
    ['2个半小时', 150],
    ['1小时20分', 80],
    ['一个小时', 60],
    ['1.5小时', 90],
    ['半小时', 30],
    ['半个钟头', 30],
    ['90分钟', 90],
    ['十五分钟', 15],
    ['for 0 min', null],
    ['0小时', null],
    ['for 2 hoursx', null],
    ['for a while', null],
  ])('%j is %s minutes', (text, minutes) => {
    expect(readDuration(text, 0)?.minutes ?? null).toBe(minutes)
  })

  it('reads 3点半小时 as 3点 and a half-hour length', () => {
    const tokens = scanTokens('3点半小时', TODAY)
    expect(tokens.map((t) => [t.kind, t.from, t.to])).toEqual([
      ['time', 0, 2],
      ['dur', 2, 5],
    ])
  })

  it.each([
    ['until 4pm', true],
    ['till noon', true],
    ['到5点', true],
    ['至 17:00', true],
    ['until 5', false],
    ['到5', false],
    ['until 4pmx', false],
  ])('%j is an end time: %s', (text, ok) => {
    expect(readEndTime(text, 0) !== null).toBe(ok)
  })
})

describe('dates', () => {
  it.each([
    ['today', '2025-03-12', 'strong'],
    ['tod', '2025-03-12', 'start'],
    ['tonight', '2025-03-12', 'strong'],
    ['tomorrow', '2025-03-13', 'strong'],
    ['tmr', '2025-03-13', 'strong'],
    ['this evening', '2025-03-12', 'strong'],
    ['fri', '2025-03-14', 'abbr'],
    ['friday', '2025-03-14', 'strong'],
    ['wed', '2025-03-19', 'abbr'],
    ['sat', '2025-03-15', 'satsun'],
    ['sun', '2025-03-16', 'satsun'],
    ['next fri', '2025-03-21', 'strong'],
    ['next monday', '2025-03-17', 'strong'],
    ['next sun', '2025-03-23', 'strong'],
    ['on thurs', '2025-03-13', 'abbr'],
    ['今天', '2025-03-12', 'strong'],
    ['后天', '2025-03-14', 'strong'],
    ['大后天', '2025-03-15', 'strong'],
    ['明晚', '2025-03-13', 'strong'],
    ['周三', '2025-03-19', 'strong'],
    ['星期日', '2025-03-16', 'strong'],
    ['礼拜天', '2025-03-16', 'strong'],
    ['下周三', '2025-03-19', 'strong'],
    ['下个星期一', '2025-03-17', 'strong'],
    ['2025-04-01', '2025-04-01', 'strong'],
    ['2024/2/29', '2024-02-29', 'strong'],
    ['2026.1.5', '2026-01-05', 'strong'],
    ['2025年12月1号', '2025-12-01', 'strong'],
    ['3月5日', '2026-03-05', 'strong'],
    ['3月5', '2026-03-05', 'strong'],
    ['三月五日', '2026-03-05', 'strong'],
    ['十二月三十一号', '2025-12-31', 'strong'],
    ['4/1', '2025-04-01', 'weak'],
    ['3/12', '2025-03-12', 'weak'],
    ['2/29', '2028-02-29', 'weak'],
    ['12-25', '2025-12-25', 'weak'],
    ['+2w', '2025-03-26', 'weak'],
    ['+3 d', '2025-03-15', 'weak'],
  ])('%j is %s (%s)', (text, date, dateClass) => {
    expect(readDate(normalizeQuickAddText(text), 0, TODAY)).toMatchObject({ date, dateClass })
  })

  it.each(['4/31', '2/30', '13/1', '2025-02-29', '2025-13-01', '三月五', '3月32日', 'monkey', 'mon.x', 'tomorrowland', 'next', '周三次', '下周三回'])(
    '%j is no date',
    (text) => {
      expect(readDate(text, 0, TODAY)).toBeNull()
    },
  )

  it.each(['这周三', '上周三', '本周三', '每周三', '第一周三', '3周三'])('%j holds no date at 周', (text) => {
    expect(readDate(text, text.indexOf('周'), TODAY)).toBeNull()
  })

  it('takes a day part after the date into it', () => {
    expect(readDate('明天下午', 0, TODAY)).toMatchObject({ to: 4, period: 'pm' })
    expect(readDate('明天 晚上', 0, TODAY)).toMatchObject({ to: 5, period: 'eve' })
    expect(readDate('tomorrow evening', 0, TODAY)).toMatchObject({ to: 16, period: 'eve' })
    expect(readDate('tomorrow eveningx', 0, TODAY)).toMatchObject({ to: 8, period: null })
    expect(readDate('今晚', 0, TODAY)).toMatchObject({ to: 2, period: 'eve' })
    expect(readDate('今晚下午', 0, TODAY)).toMatchObject({ to: 2, period: 'eve' })
  })

  it('finds the next weekday from any day of the week', () => {
    // Sunday 2025-03-16: "next monday" is tomorrow, "monday" too, "sunday" a week later.
    expect(readDate('next monday', 0, '2025-03-16')?.date).toBe('2025-03-17')
    expect(readDate('monday', 0, '2025-03-16')?.date).toBe('2025-03-17')
    expect(readDate('sunday', 0, '2025-03-16')?.date).toBe('2025-03-23')
    expect(readDate('next sunday', 0, '2025-03-16')?.date).toBe('2025-03-23')
  })

  it('makes every date strong in strict mode', () => {
    expect(readDate('fri', 0, TODAY, true)?.dateClass).toBe('strong')
    expect(readDate('4/1', 0, TODAY, true)?.dateClass).toBe('strong')
  })
})

describe('repetitions', () => {
  const daily = { cadence: 'daily', weekdayMask: 0, monthdayMask: 0 }
  const weekday = { cadence: 'weekday', weekdayMask: 0, monthdayMask: 0 }
  const weekly = (weekdayMask: number) => ({ cadence: 'weekly', weekdayMask, monthdayMask: 0 })
  const monthly = (monthdayMask: number) => ({ cadence: 'monthly', weekdayMask: 0, monthdayMask })

  it.each([
    ['每天', daily, true, null],
    ['每日', daily, true, null],
    ['每晚', daily, true, 'eve'],
    ['每早', daily, true, 'am'],
    ['天天', daily, false, null],
    ['每天早上', daily, true, 'am'],
    ['每个工作日', weekday, true, null],
    ['工作日', weekday, false, null],
    ['每周末', weekly(96), true, null],
    ['每周一三五', weekly(21), true, null],
    ['每周一、周三', weekly(5), true, null],
    ['每个星期二和星期四', weekly(10), true, null],
    ['每周一到周五', weekday, true, null],
    ['每周五到一', weekly(113), true, null],
    ['每周一到周日', daily, true, null],
    ['周一到周五', weekday, true, null],
    ['星期六至星期日', weekly(96), true, null],
    ['每月底', monthly(2 ** 30), true, null],
    ['每月最后一天', monthly(2 ** 30), true, null],
    ['每月15号', monthly(16384), true, null],
    ['每月1、15号', monthly(16385), true, null],
    ['每个月一号和十五号', monthly(16385), true, null],
    ['every day', daily, true, null],
    ['everyday', daily, true, null],
    ['every morning', daily, true, 'am'],
    ['every night', daily, true, 'eve'],
    ['daily', daily, false, null],
    ['every day evening', daily, true, 'eve'],
    ['every weekday', weekday, true, null],
    ['every work day', weekday, true, null],
    ['weekdays', weekday, false, null],
    ['on weekdays', weekday, false, null],
    ['weekends', weekly(96), false, null],
    ['every weekend', weekly(96), true, null],
    ['every month on the 31st', monthly(2 ** 30), true, null],
    ['monthly on the 1st and 15th', monthly(16385), true, null],
    ['every monday', weekly(1), true, null],
    ['every mon, wed & fri', weekly(21), true, null],
    ['every tue/thu', weekly(10), true, null],
    ['every monday morning', weekly(1), true, 'am'],
    ['weekly on sat or sun', weekly(96), true, null],
    ['every mon-sun', daily, true, null],
    ['mon-fri', weekday, true, null],
    ['fri-mon', weekly(113), true, null],
    ['monday through friday', weekday, true, null],
    ['mondays', weekly(1), false, null],
    ['on mondays and thursdays', weekly(9), false, null],
    ['the 1st of every month', monthly(1), true, null],
    ['on the 2nd and 16th of each month', monthly(32770), true, null],
  ])('%j', (text, rec, every, period) => {
    expect(readRepetition(text, 0)).toMatchObject({ to: text.length, rec, every, period })
  })

  it.each([
    '每周三次',
    '每两周',
    '每月15',
    '每月1、45号',
    '每月32号',
    '每天的',
    '每天都',
    'every 2nd of the month',
    'every month',
    'monthly',
    'mon wed fri',
    'mondays and thu',
    'monday',
    'every weekdays',
    'everyone',
    'dailyx',
    'the 1st',
    'the 40th of every month',
    '周三',
    '这周一到周五',
  ])('%j is no repetition', (text) => {
    const pos = text.startsWith('这') ? 1 : 0
    expect(readRepetition(text, pos)).toBeNull()
  })

  it('is not read inside 非工作日', () => {
    expect(readRepetition('非工作日', 1)).toBeNull()
  })
})
