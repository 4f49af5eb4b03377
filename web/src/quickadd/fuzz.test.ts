// @vitest-environment node
// Seeded random lines: the parser never throws, its answers are well formed,
// and the title plus the chosen phrases account for the whole line.
import { describe, expect, it } from 'vitest'
import { mulberry32 } from '../lib'
import { parseDate } from './calendar'
import { analyzeQuickAdd, normalizeQuickAddText, parseDateQuery, parseQuickAdd } from './parser'
import type { QuickAddOptions, QuickAddResult } from './types'

const ENGLISH = (
  'call mom buy milk report review meeting lunch gym hike pay rent water plants dinner standup ' +
  'today tod tomorrow tmr tonight this morning afternoon evening night next monday mon tue tues thu thurs wed fri ' +
  'friday sat saturday sun sunday mondays thursdays every day everyday daily weekday weekdays weekend weekends ' +
  'weekly monthly month on the of each and or to through thru until till at from for an a one half hour hours ' +
  'h hrs min mins minutes noon midnight am pm a.m. p.m. monkey sat. 1st 2nd 16th 31st'
).split(' ')
const CHINESE = (
  '明天 今天 后天 大后天 今晚 明早 下午 上午 晚上 早上 中午 半夜 凌晨 晚 早 每天 每晚 天天 每周 每个 星期 礼拜 周 ' +
  '每月 月 日 号 年 底 末 工作日 非 一 二 两 三 四 五 六 七 八 九 十 〇 零 点 时 钟 半 一刻 整 左右 到 至 从 小时 ' +
  '钟头 分 分钟 个 的 都 次 回 遍 这 下 上 第 有 意见 开会 跑步 会议 時間 點 週 開會 號 禮拜 兩'
).split(' ')
const NUMBERS = [
  '3', '9', '12', '22', '0', '00', '5', '7', '11', '24', '99', '123', '2025', '3:30', '9.30', '5.30', '12.50',
  '22:00', '1:00', '3-5', '11-1', '2/29', '4/31', '4/1', '12-25', '+2w', '+10d', '2025-03-05', '2024.2.29', '1h30m',
  '1.5', '90', '$9.30', '¥9.30', '9.30kg', '3pm', '9am', '7:45am', 'pm3', '3-5pm', '9am-5', '10:00-11:30', '3点到5点',
  'for 1h', 'for 90 min', '2小时', '半小时', 'until 4pm', '到5点', '9 to 5', '22:00-1:00',
]
const PUNCTUATION = [...',.;:!?-–—~()[]"\'「」、。，！？$¥@+/&%*#=_<>{}|\\`^']
const SPACES = [' ', ' ', ' ', '  ', '\t', '\u3000', '\n', '\u00a0']
const ODD = [
  'ＣＡＬＬ', 'ＡＴ', '３ＰＭ', '１５', '　', 'İ', 'ß', 'ẞ', 'é', 'e\u0301', '😀', '👩‍💻', '\ud800', '\udc00', '\u200b', '\u202e',
  '\ufeff', '\u0000', '\u2028', '\u00ad', 'Ω', 'ﬁ', '\u0085', '١٢', '٣',
]

function randomLine(rand: () => number, maxPieces: number): string {
  const pick = <T,>(list: readonly T[]) => list[Math.floor(rand() * list.length)]
  const pieces: string[] = []
  const count = 1 + Math.floor(rand() * maxPieces)
  for (let i = 0; i < count; i++) {
    const r = rand()
    let piece: string
    if (r < 0.3) piece = pick(ENGLISH)
    else if (r < 0.55) piece = pick(CHINESE)
    else if (r < 0.75) piece = pick(NUMBERS)
    else if (r < 0.87) piece = pick(PUNCTUATION)
    else if (r < 0.95) piece = pick(ODD)
    else piece = String.fromCharCode(Math.floor(rand() * 0x10000))
    if (rand() < 0.15) piece = piece.toUpperCase()
    pieces.push(piece)
    // Mostly a blank between pieces, sometimes nothing, sometimes odd spacing.
    const s = rand()
    if (s < 0.6) pieces.push(' ')
    else if (s < 0.8) pieces.push(pick(SPACES))
  }
  return pieces.join('')
}

const TIME_RE = /^([01]\d|2[0-3]):[0-5]\d$/
const minutesOf = (t: string) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3))
// Characters the title may drop besides the chosen phrases: edge separators,
// the full stops after the last phrase, and a dangling "at", "on" or "@".
const DROPPABLE = new Set([...' ,，:：;；·、-–—。.', ...'aton@'])

function checkShape(result: QuickAddResult, options: QuickAddOptions): void {
  expect(typeof result.title).toBe('string')
  if (result.date !== null) {
    expect(parseDate(result.date)).not.toBeNull()
    expect(options.dates).not.toBe(false)
  }
  if (result.time !== null) {
    expect(result.time.start).toMatch(TIME_RE)
    if (result.time.end !== null) {
      expect(result.time.end).toMatch(TIME_RE)
      expect(minutesOf(result.time.end)).toBeGreaterThan(minutesOf(result.time.start))
    }
  }
  const rec = result.recurrence
  if (rec !== null) {
    expect(result.date).toBeNull()
    if (rec.cadence === 'daily' || rec.cadence === 'weekday') {
      expect([rec.weekdayMask, rec.monthdayMask]).toEqual([0, 0])
    } else if (rec.cadence === 'weekly') {
      expect(rec.monthdayMask).toBe(0)
      expect(rec.weekdayMask).toBeGreaterThan(0)
      expect(rec.weekdayMask).toBeLessThan(127)
      expect(rec.weekdayMask).not.toBe(31)
      expect(Number.isInteger(rec.weekdayMask)).toBe(true)
    } else {
      expect(rec.cadence).toBe('monthly')
      expect(rec.weekdayMask).toBe(0)
      expect(rec.monthdayMask).toBeGreaterThan(0)
      expect(rec.monthdayMask).toBeLessThan(2 ** 31)
      expect(Number.isInteger(rec.monthdayMask)).toBe(true)
    }
  }
}

/** The title and the chosen phrases account for the whole trimmed line. */
function checkAccounting(line: string, today: string, options: QuickAddOptions, result: QuickAddResult): void {
  const { trimmed, norm, choice } = analyzeQuickAdd(line, today, options)
  if (trimmed === '') {
    expect(result.title).toBe('')
    return
  }
  expect(result.title.length).toBeGreaterThan(0)
  const taken = result.date !== null || result.time !== null || result.recurrence !== null
  if (!taken) {
    expect(result.title).toBe(trimmed)
    return
  }
  // Every piece the result names comes from a chosen phrase.
  expect(choice).not.toBeNull()
  const chosen = choice!.chosen
  expect(chosen.length).toBeGreaterThan(0)
  if (result.date) expect(chosen.some((t) => t.kind === 'date' && t.date === result.date)).toBe(true)
  if (result.recurrence) expect(chosen.some((t) => t.kind === 'recur')).toBe(true)
  if (result.time) expect(chosen.some((t) => t.kind === 'time')).toBe(true)

  // The text outside the chosen phrases, less whitespace, holds the title's
  // characters in order; whatever else it holds may be dropped.
  const inside = new Uint8Array(norm.length)
  for (const t of chosen) inside.fill(1, t.from, t.to)
  const outside: string[] = []
  for (let i = 0; i < norm.length; i++) if (!inside[i] && !/\s/.test(norm[i])) outside.push(norm[i])
  const title = normalizeQuickAddText(result.title).split('').filter((c) => !/\s/.test(c))
  const leftover = new Map<string, number>()
  let j = 0
  for (const c of outside) {
    if (j < title.length && title[j] === c) j++
    else leftover.set(c, (leftover.get(c) ?? 0) + 1)
  }
  expect(j, `title ${JSON.stringify(result.title)} of ${JSON.stringify(line)}`).toBe(title.length)
  for (const c of leftover.keys()) expect(DROPPABLE.has(c), `dropped ${JSON.stringify(c)} from ${JSON.stringify(line)}`).toBe(true)
}

describe('fuzz', () => {
  const todays = ['2025-03-12', '2024-02-29', '2025-12-31', '2026-01-04', '0001-01-01', '9999-12-31']

  it('keeps its invariants over 10,000 random lines', () => {
    const rand = mulberry32(20250312)
    const seen = { date: 0, time: 0, end: 0, recurrence: 0, query: 0 }
    for (let n = 0; n < 10_000; n++) {
      const line = randomLine(rand, 12)
      const today = todays[n % todays.length]
      const options: QuickAddOptions = n % 5 === 0 ? { dates: false } : {}
      let result: QuickAddResult
      try {
        result = parseQuickAdd(line, today, options)
        const query = parseDateQuery(line, today)
        if (query !== null) {
          expect(parseDate(query)).not.toBeNull()
          seen.query++
        }
      } catch (error) {
        throw new Error(`line ${n} ${JSON.stringify(line)} threw: ${String(error)}`)
      }
      checkShape(result, options)
      checkAccounting(line, today, options, result)
      if (result.date) seen.date++
      if (result.time) seen.time++
      if (result.time?.end) seen.end++
      if (result.recurrence) seen.recurrence++
    }
    console.log('[fuzz] lines with', seen)
    // The lines must exercise every kind of phrase, or the checks above prove little.
    expect(seen.date).toBeGreaterThan(300)
    expect(seen.time).toBeGreaterThan(300)
    expect(seen.end).toBeGreaterThan(30)
    expect(seen.recurrence).toBeGreaterThan(100)
  })

  it('keeps them on long lines too', () => {
    const rand = mulberry32(7)
    for (let n = 0; n < 30; n++) {
      const line = randomLine(rand, 600)
      const result = parseQuickAdd(line, '2025-03-12')
      checkShape(result, {})
      checkAccounting(line, '2025-03-12', {}, result)
    }
  })
})
