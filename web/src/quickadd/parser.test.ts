// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { analyzeQuickAdd, normalizeQuickAddText, parseDateQuery, parseQuickAdd } from './parser'
import type { QuickAddResult, Recurrence } from './types'

// A Wednesday.
const TODAY = '2025-03-12'

const daily: Recurrence = { cadence: 'daily', weekdayMask: 0, monthdayMask: 0 }
const weekday: Recurrence = { cadence: 'weekday', weekdayMask: 0, monthdayMask: 0 }
const weekly = (weekdayMask: number): Recurrence => ({ cadence: 'weekly', weekdayMask, monthdayMask: 0 })
const monthly = (monthdayMask: number): Recurrence => ({ cadence: 'monthly', weekdayMask: 0, monthdayMask })

type Row = [input: string, title: string, date: string | null, time: string | null, recurrence: Recurrence | null]

function expected([, title, date, time, recurrence]: Row): QuickAddResult {
  let range: QuickAddResult['time'] = null
  if (time) {
    const [start, end] = time.split('-')
    range = { start, end: end ?? null }
  }
  return { title, date, time: range, recurrence }
}

describe('parseQuickAdd: English lines', () => {
  const rows: Row[] = [
    ['call mom tomorrow 3pm', 'call mom', '2025-03-13', '15:00', null],
    ['  Call Mom   TOMORROW   3PM  ', 'Call Mom', '2025-03-13', '15:00', null],
    // blanks inside the title are kept as typed
    ['Call  Mom TOMORROW 3PM', 'Call  Mom', '2025-03-13', '15:00', null],
    ['tomorrow 3pm', 'tomorrow 3pm', null, null, null],
    ['buy milk', 'buy milk', null, null, null],
    ['dentist fri 9:30', 'dentist', '2025-03-14', '09:30', null],
    ['lunch sat', 'lunch sat', null, null, null],
    ['lunch sat at noon', 'lunch', '2025-03-15', '12:00', null],
    ['tod write report', 'write report', '2025-03-12', null, null],
    ['write report tod', 'write report tod', null, null, null],
    ['next monday review', 'review', '2025-03-17', null, null],
    ['review 3-5pm', 'review', null, '15:00-17:00', null],
    ['lunch 11-1pm', 'lunch', null, '11:00-13:00', null],
    ['review 9am-5', 'review', null, '09:00-17:00', null],
    ['meeting 10:00 for 1h30m', 'meeting', null, '10:00-11:30', null],
    ['call 5pm for an hour', 'call', null, '17:00-18:00', null],
    ['meeting 2pm until 4pm', 'meeting', null, '14:00-16:00', null],
    ['call at 5', 'call at 5', null, null, null],
    ['tonight 8 dinner', 'dinner', '2025-03-12', '20:00', null],
    ['meeting at 9.30', 'meeting', null, '09:30', null],
    ['meeting 5.30', 'meeting 5.30', null, null, null],
    ['pay $9.30', 'pay $9.30', null, null, null],
    ['work 22:00-1:00', 'work -1:00', null, '22:00', null],
    ['report 4/1', 'report', '2025-04-01', null, null],
    ['report 2/29', 'report', '2028-02-29', null, null],
    ['report 4/31', 'report 4/31', null, null, null],
    ['report +2w', 'report', '2025-03-26', null, null],
    ['gym mon wed fri', 'gym wed fri', '2025-03-17', null, null],
    ['gym every monday and thursday 7am', 'gym', null, '07:00', weekly(9)],
    ['gym mondays', 'gym', null, null, weekly(1)],
    ['standup weekdays 9:30', 'standup', null, '09:30', weekday],
    ['mon-fri standup 9am', 'standup', null, '09:00', weekday],
    ['every saturday and sunday hike', 'hike', null, null, weekly(96)],
    ['weekends hike', 'weekends hike', null, null, null],
    ['pay rent monthly on the 1st', 'pay rent', null, null, monthly(1)],
    ['on the 2nd and 16th of each month pay', 'pay', null, null, monthly(32770)],
    ['water plants every day at 9', 'water plants every day at 9', null, null, null],
    ['water plants every day at 9am', 'water plants', null, '09:00', daily],
    ['gym tomorrow every monday 7am', 'gym tomorrow', null, '07:00', weekly(1)],
  ]
  it.each(rows)('%s', (...row) => {
    expect(parseQuickAdd(row[0], TODAY)).toEqual(expected(row))
  })
})

describe('parseQuickAdd: Chinese lines', () => {
  const rows: Row[] = [
    ['明天下午3点开会', '开会', '2025-03-13', '15:00', null],
    ['三点开会', '开会', null, '15:00', null],
    ['两点开会', '两点开会', null, null, null],
    ['明天两点开会', '开会', '2025-03-13', '14:00', null],
    ['一点意见', '一点意见', null, null, null],
    ['3点到5点开会', '开会', null, '15:00-17:00', null],
    ['下午三点半开会', '开会', null, '15:30', null],
    ['晚上12点 睡觉', '晚上12点 睡觉', null, null, null],
    ['半夜12点 睡觉', '睡觉', null, '00:00', null],
    ['中午1点 午饭', '午饭', null, '13:00', null],
    ['每晚10点 阅读', '阅读', null, '22:00', daily],
    ['每周一三五 跑步', '跑步', null, null, weekly(21)],
    ['每周一到周五 早上8点 晨会', '晨会', null, '08:00', weekday],
    ['每周三次 健身', '每周三次 健身', null, null, null],
    ['周一到周五 跑步', '跑步', null, null, weekday],
    ['周三 开会', '开会', '2025-03-19', null, null],
    ['这周三开会', '这周三开会', null, null, null],
    ['每月15号 交房租', '交房租', null, null, monthly(16384)],
    ['每月1、15号 还款', '还款', null, null, monthly(16385)],
    ['每月15 还款', '每月15 还款', null, null, null],
    ['每月底 对账', '对账', null, null, monthly(1073741824)],
    ['明天上午十点 开会 2小时', '开会', '2025-03-13', '10:00-12:00', null],
    // digits after a blank are minutes only when 分, a blank or the end of the line follows them
    ['开会 下午3点 30', '开会', null, '15:30', null],
    ['下午3点 30分 开会', '开会', null, '15:30', null],
    ['下午3点 30 开会', '开会', null, '15:30', null],
    ['会议 下午3点 30人', '会议 30人', null, '15:00', null],
    ['明天下午3点 2楼会议室', '2楼会议室', '2025-03-13', '15:00', null],
    ['下午3点 20号楼 开会', '20号楼 开会', null, '15:00', null],
    ['下午3点30人 开会', '人 开会', null, '15:30', null],
    ['会议 3月5日', '会议', '2026-03-05', null, null],
    ['明天的会议', '明天的会议', null, null, null],
    ['会 下午3pm', '会 下午', null, '15:00', null],
    ['ＣＡＬＬ\u3000明天\u3000下午３点', 'ＣＡＬＬ', '2025-03-13', '15:00', null],
    // traditional characters are read like their simplified forms
    ['明天下午3點開會', '開會', '2025-03-13', '15:00', null],
    ['每週一三五 跑步', '跑步', null, null, weekly(21)],
  ]
  it.each(rows)('%s', (...row) => {
    expect(parseQuickAdd(row[0], TODAY)).toEqual(expected(row))
  })
})

describe('parseQuickAdd: choosing phrases', () => {
  it.each([
    // a later pass gives the duration its time
    ['for 2h meeting 3pm', 'meeting', null, '15:00-17:00', null],
    // a doubtful 两点 is taken after a repetition in its cluster
    ['每天两点 吃药', '吃药', null, '14:00', daily],
    ['吃药 两点', '吃药 两点', null, null, null],
    // a weak date needs the start, the end or a strong time beside it
    ['report 4/1 3pm review', 'report review', '2025-04-01', '15:00', null],
    ['report 4/1 review', 'report 4/1 review', null, null, null],
    ['4/1 report', 'report', '2025-04-01', null, null],
    // sat and sun need a strong time
    ['lunch sat 12:30', 'lunch', '2025-03-15', '12:30', null],
    ['sat lunch', 'sat lunch', null, null, null],
    // only the first date and the first time are taken
    ['call tomorrow friday 3pm 4pm', 'call friday 4pm', '2025-03-13', '15:00', null],
    // a bare repetition needs a time or the end of the line
    ['daily standup', 'daily standup', null, null, null],
    ['standup daily', 'standup', null, null, daily],
    ['every monday standup', 'standup', null, null, weekly(1)],
    // a dangling "at" or "on" goes with the phrase after it
    ['lunch at tomorrow', 'lunch', '2025-03-13', null, null],
    ['meet him on', 'meet him on', null, null, null],
  ] as Row[])('%s', (...row) => {
    expect(parseQuickAdd(row[0], TODAY)).toEqual(expected(row))
  })
})

describe('parseQuickAdd: the routines add row takes no dates', () => {
  it.each([
    ['standup tomorrow 9am', 'standup tomorrow', '09:00'],
    ['review 周三 10:00', 'review 周三', '10:00'],
    ['report 4/1', 'report 4/1', null],
  ] as const)('%s', (input, title, start) => {
    const result = parseQuickAdd(input, TODAY, { dates: false })
    expect(result.title).toBe(title)
    expect(result.date).toBeNull()
    expect(result.time).toEqual(start ? { start, end: null } : null)
  })

  it('still reads repetitions', () => {
    expect(parseQuickAdd('stretch every weekday 7:30', TODAY, { dates: false })).toEqual({
      title: 'stretch',
      date: null,
      time: { start: '07:30', end: null },
      recurrence: weekday,
    })
  })
})

describe('parseQuickAdd: edges of the line', () => {
  it.each(['', '   ', '\u3000\t\n'])('a blank line %j gives an empty title and nothing else', (input) => {
    expect(parseQuickAdd(input, TODAY)).toEqual({ title: '', date: null, time: null, recurrence: null })
  })

  it('returns the trimmed input, as typed, when nothing is taken', () => {
    expect(parseQuickAdd('  Buy ＭＩＬＫ  ', TODAY).title).toBe('Buy ＭＩＬＫ')
  })

  it('says a weekday named on that weekday means a week later', () => {
    expect(parseQuickAdd('review wednesday', TODAY).date).toBe('2025-03-19')
    expect(parseQuickAdd('review 周三', TODAY).date).toBe('2025-03-19')
  })

  it('moves a month and day already past to next year', () => {
    expect(parseQuickAdd('taxes 3/1', TODAY).date).toBe('2026-03-01')
    expect(parseQuickAdd('taxes 3/12', TODAY).date).toBe('2025-03-12')
  })

  it('never takes a range across midnight but may keep its start', () => {
    expect(parseQuickAdd('shift 23:00-2:00', TODAY)).toMatchObject({ title: 'shift -2:00', time: { start: '23:00', end: null } })
    expect(parseQuickAdd('shift 23:00 for 2h', TODAY)).toMatchObject({ title: 'shift for 2h', time: { start: '23:00', end: null } })
    expect(parseQuickAdd('party 10pm until 1am', TODAY)).toMatchObject({ time: { start: '22:00', end: null } })
  })

  it('joins the parts around a phrase with the right blank', () => {
    expect(parseQuickAdd('buy milk tomorrow, eggs', TODAY).title).toBe('buy milk, eggs')
    expect(parseQuickAdd('会议（明天）', TODAY).title).toBe('会议（）')
    expect(parseQuickAdd('写明天报告', TODAY).title).toBe('写报告')
    expect(parseQuickAdd('report明天draft', TODAY).title).toBe('report draft')
    expect(parseQuickAdd('call mom tomorrow.', TODAY).title).toBe('call mom')
    expect(parseQuickAdd('dinner at tomorrow 8pm', TODAY).title).toBe('dinner')
  })

  it('lets an end time give the range of a time elsewhere in the line', () => {
    expect(parseQuickAdd('2pm review until 4pm', TODAY)).toMatchObject({
      title: 'review',
      time: { start: '14:00', end: '16:00' },
    })
    expect(parseQuickAdd('明天下午2点 开会 到4点', TODAY)).toMatchObject({
      title: '开会',
      time: { start: '14:00', end: '16:00' },
    })
  })

  it('leaves 半小时 to be a duration after 3点', () => {
    expect(parseQuickAdd('3点半小时会', TODAY)).toMatchObject({ title: '会', time: { start: '15:00', end: '15:30' } })
  })

  it('does not read a bad today as a date', () => {
    expect(parseQuickAdd('call mom tomorrow 3pm', 'not a date')).toEqual({
      title: 'call mom tomorrow',
      date: null,
      time: { start: '15:00', end: null },
      recurrence: null,
    })
    expect(parseQuickAdd('call tomorrow', '2025-02-30')).toEqual({
      title: 'call tomorrow',
      date: null,
      time: null,
      recurrence: null,
    })
  })

  it('stays within the calendar at its far end', () => {
    expect(parseQuickAdd('x tomorrow', '9999-12-31')).toMatchObject({ title: 'x tomorrow', date: null })
    expect(parseQuickAdd('x +2d', '9999-12-30')).toMatchObject({ title: 'x +2d', date: null })
  })

  it('reads missing options and a missing today leniently', () => {
    expect(parseQuickAdd('call 3pm', TODAY, null as unknown as undefined)).toMatchObject({ title: 'call', time: { start: '15:00' } })
    expect(parseQuickAdd('call tomorrow 3pm', undefined as unknown as string)).toMatchObject({
      title: 'call tomorrow',
      date: null,
    })
    expect(parseDateQuery('yesterday', undefined as unknown as string)).toBeNull()
  })

  it('treats a value that is not text as an empty line', () => {
    expect(parseQuickAdd(undefined as unknown as string, TODAY)).toEqual({ title: '', date: null, time: null, recurrence: null })
    expect(parseDateQuery(42 as unknown as string, TODAY)).toBeNull()
  })
})

describe('normalizeQuickAddText', () => {
  it('keeps the length of every line', () => {
    for (const s of ['İstanbul ẞ', 'ＡＢＣ１２３！　', '點時週後個禮鐘兩號單', '😀x\ud800']) {
      expect(normalizeQuickAddText(s)).toHaveLength(s.length)
    }
  })
  it('folds full width, lower-cases ASCII only and simplifies ten characters', () => {
    expect(normalizeQuickAddText('ＣＡＬＬ　３ＰＭ İÄ')).toBe('call 3pm İÄ')
    expect(normalizeQuickAddText('點時週後個禮鐘兩號單')).toBe('点时周后个礼钟两号单')
  })
})

describe('parseDateQuery', () => {
  it.each([
    ['yesterday', '2025-03-11'],
    ['昨天', '2025-03-11'],
    ['昨日', '2025-03-11'],
    ['昨晚', '2025-03-11'],
    ['Tomorrow', '2025-03-13'],
    ['next fri', '2025-03-21'],
    ['next   FRI', '2025-03-21'],
    ['fri', '2025-03-14'],
    ['sat', '2025-03-15'],
    ['tod', '2025-03-12'],
    ['3/15', '2025-03-15'],
    ['+1w', '2025-03-19'],
    ['明天下午', '2025-03-13'],
    ['on friday', '2025-03-14'],
    ['2025-12-25', '2025-12-25'],
    ['2024年2月29日', '2024-02-29'],
    ['下周一', '2025-03-17'],
    ['tomorrow 3pm', null],
    ['', null],
    ['   ', null],
    ['2025-02-29', null],
    ['monkey', null],
    ['every monday', null],
  ])('%j gives %s', (query, date) => {
    expect(parseDateQuery(query, TODAY)).toBe(date)
  })

  it('gives null for a bad today', () => {
    expect(parseDateQuery('yesterday', 'soon')).toBeNull()
    expect(parseDateQuery('tomorrow', '')).toBeNull()
  })
})

describe('analyzeQuickAdd', () => {
  it('shows the scanned phrases and the chosen ones', () => {
    const { tokens, choice } = analyzeQuickAdd('gym mon wed fri', TODAY)
    expect(tokens.map((t) => t.kind)).toEqual(['date', 'date', 'date'])
    expect(choice?.chosen.map((t) => [t.from, t.to])).toEqual([[4, 7]])
  })
})
