// Phrase recognisers of quick add: Chinese numbers, clock times, ranges,
// durations, end times, dates and repetitions, in English and Chinese.
//
// Every recogniser works on the normalised line (normalizeQuickAddText) and looks
// at one position only: all patterns are sticky regular expressions anchored
// there, never searches. None of them backtracks over more than the phrase it
// reads, and the list readers that could be restarted inside a list remember
// what they read, so that scanning a long line stays linear.

import { daysFromCivil, dateAt, isRealDate, parseDate, weekdayOfDays } from './calendar'
import type {
  DateClass,
  DateToken,
  DayPart,
  DurToken,
  EndToken,
  MinuteRange,
  Recurrence,
  RecurToken,
  TimeAtom,
  TimeToken,
} from './types'

// ---------------------------------------------------------------------------
// Matching helpers

function at(re: RegExp, text: string, pos: number): RegExpExecArray | null {
  re.lastIndex = pos
  return re.exec(text)
}

function endOf(match: RegExpExecArray): number {
  return match.index + match[0].length
}

function isAsciiLetterOrDigit(ch: string): boolean {
  const c = ch.charCodeAt(0)
  return (c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39)
}

const WHITESPACE_RE = /\s/

/** Whether a character matches `\s`, without a regular expression for ASCII. */
export function isWhitespace(ch: string | undefined): boolean {
  if (ch === undefined) return false
  const c = ch.charCodeAt(0)
  if (c < 0x80) return c === 0x20 || (c >= 0x09 && c <= 0x0d)
  return WHITESPACE_RE.test(ch)
}

function isNonAscii(ch: string): boolean {
  return ch.charCodeAt(0) > 0x7f
}

/** The UTF-16 codes of some characters, for quick tests of the character at a position. */
function codeSet(chars: string): ReadonlySet<number> {
  return new Set(Array.from(chars, (c) => c.charCodeAt(0)))
}

function isDigitCode(c: number): boolean {
  return c >= 0x30 && c <= 0x39
}

// ---------------------------------------------------------------------------
// Chinese numbers

// Values of the Chinese digits by UTF-16 code.
const CN_DIGITS: ReadonlyMap<number, number> = new Map(
  Array.from('零〇一二两三四五六七八九', (c, i) => [c.charCodeAt(0), [0, 0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9][i]]),
)
function cnDigitAt(text: string, i: number): number | null {
  return CN_DIGITS.get(text.charCodeAt(i)) ?? null
}

function isAsciiNumber(text: string): boolean {
  if (text.length === 0) return false
  for (let i = 0; i < text.length; i++) if (!isDigitCode(text.charCodeAt(i))) return false
  return true
}

/**
 * The value of ASCII digits or of a small Chinese numeral (up to 99, written
 * with 十 for the tens), or null when the text is not such a number.
 */
export function parseChineseNumber(text: string): number | null {
  if (typeof text !== 'string' || text.length === 0) return null
  if (isAsciiNumber(text)) return Number(text)
  const ten = text.indexOf('十')
  if (ten < 0) {
    if (text.length === 1) return cnDigitAt(text, 0)
    const c = text.charCodeAt(0)
    if (text.length === 2 && (c === 0x96f6 || c === 0x3007)) return cnDigitAt(text, 1)
    return null
  }
  if (ten > 1 || text.indexOf('十', ten + 1) >= 0) return null
  let tens = 1
  if (ten === 1) {
    const d = cnDigitAt(text, 0)
    if (d === null || d === 0) return null
    tens = d
  }
  const rest = text.length - ten - 1
  let units = 0
  if (rest === 1) {
    const d = cnDigitAt(text, ten + 1)
    if (d === null) return null
    units = d
  } else if (rest > 1) {
    return null
  }
  return tens * 10 + units
}

// ---------------------------------------------------------------------------
// Word positions: Latin phrases must stand as whole words.

const START_BLOCKERS_BEFORE = ',;([{"'

/** May a phrase start at `pos`? */
export function isPhraseStart(text: string, pos: number): boolean {
  if (pos <= 0 || pos >= text.length) return true
  const c = text.charCodeAt(pos)
  if (!((c >= 0x61 && c <= 0x7a) || isDigitCode(c) || c === 0x2b || c === 0x40)) return true
  const before = text[pos - 1]
  return isNonAscii(before) || isWhitespace(before) || START_BLOCKERS_BEFORE.includes(before)
}

const END_FOLLOWERS = ',;:!?)]}"-'

/** May a phrase end just before `pos`? */
export function isPhraseEnd(text: string, pos: number): boolean {
  if (pos >= text.length) return true
  const last = text[pos - 1]
  if (last === undefined || !(isAsciiLetterOrDigit(last) || last === '.')) return true
  const ch = text[pos]
  if (isNonAscii(ch) || isWhitespace(ch) || END_FOLLOWERS.includes(ch)) return true
  if (ch === '.') {
    const next = text[pos + 1]
    return next === undefined || isWhitespace(next) || isNonAscii(next)
  }
  return false
}

// ---------------------------------------------------------------------------
// Day parts

const CN_DAY_PART_CLASS: Readonly<Record<string, DayPart>> = {
  凌晨: 'night',
  半夜: 'night',
  午夜: 'night',
  清晨: 'am',
  早上: 'am',
  早晨: 'am',
  上午: 'am',
  早: 'am',
  中午: 'noon',
  午后: 'pm',
  下午: 'pm',
  傍晚: 'eve',
  晚上: 'eve',
  夜里: 'eve',
  夜晚: 'eve',
  晚间: 'eve',
  晚: 'eve',
}

const EN_DAY_PART_CLASS: Readonly<Record<string, DayPart>> = {
  morning: 'am',
  afternoon: 'pm',
  evening: 'eve',
  night: 'eve',
}

// ---------------------------------------------------------------------------
// Time atoms

const WORD_TIME_RE = /noon|midnight/y
const CN_DAY_PART_RE = /(凌晨|半夜|午夜|清晨|早上|早晨|上午|中午|午后|下午|傍晚|晚上|夜里|夜晚|晚间|早|晚)\s*/y
const AP_PREFIX_RE = /([ap])\.?m\.?\s*(?=\d)/y
const ASCII_HOUR_RE = /\d{1,2}/y
const CN_HOUR_RE = /[零〇一二两三四五六七八九十]{1,3}/y
const COLON_MINUTES_RE = /:(\d{2})(?!\d)/y
const DOT_MINUTES_RE = /\.(\d{2})(?![\d.])/y
const DIAN_RE = /\s*([点时])/y
// 时 starting a word of its own: 时间, 时候, 时代 …
const SHI_WORD_NEXT = '代间候期段差区速尚髦装节机光效辰刻态长'
const HALF_QUARTER_RE = /\s*(半|一刻|三刻)/y
const DIGIT_MINUTES_RE = /\s*(\d{1,2})(?!\d)\s*(分(?!钟))?/y
const CN_MINUTES_RE = /\s*(?:([零〇一二三四五六七八九十]{2,3})(分(?!钟))?|([一二三四五六七八九十])分(?!钟))/y
const DURATION_UNIT_NEXT_RE = /\s*(?:个|小时|钟头|分钟|h\b|hours?\b|min)/y
const AP_SUFFIX_RE = /\s?([ap])\.?m\.?/y
const ROUND_SUFFIX_RE = /(?:\s*(?:整|左右))+/y

const HALF_QUARTER_MINUTES: Readonly<Record<string, number>> = { 半: 30, 一刻: 15, 三刻: 45 }

function isExplicitAtom(atom: TimeAtom): boolean {
  return atom.form !== 'bare' || atom.ap !== null
}

function isAnchoredAtom(atom: TimeAtom): boolean {
  return atom.period !== null || atom.ap !== null || atom.form === 'word'
}

function isStrongAtom(atom: TimeAtom): boolean {
  return atom.ap !== null || atom.period !== null || atom.form === 'colon' || atom.form === 'word'
}

/**
 * Digits set apart from N点 by a blank are minutes only when 分, white space or the end of the text
 * follows them: 下午3点 30 is 15:30, but in 下午3点 30人 or 3点 2楼会议室 the number belongs to the
 * words after the time.
 */
function digitMinutesStandAlone(text: string, pos: number, digits: RegExpExecArray): boolean {
  if (!isWhitespace(text[pos])) return true
  if (digits[2] !== undefined) return true
  const after = text.indexOf(digits[1], pos) + digits[1].length
  return after >= text.length || isWhitespace(text[after])
}

/** Minutes written after N点: 半, 一刻, 15, 十五分 …; null when none. */
function readDianMinutes(text: string, pos: number): { m: number; end: number } | null {
  // The readings are tried in order; a number followed by a unit is a length
  // (3点半小时), not minutes, and the next reading is tried.
  const half = at(HALF_QUARTER_RE, text, pos)
  if (half && !at(DURATION_UNIT_NEXT_RE, text, endOf(half))) return { m: HALF_QUARTER_MINUTES[half[1]], end: endOf(half) }
  const digits = at(DIGIT_MINUTES_RE, text, pos)
  if (digits && !at(DURATION_UNIT_NEXT_RE, text, endOf(digits)) && digitMinutesStandAlone(text, pos, digits)) {
    return { m: Number(digits[1]), end: endOf(digits) }
  }
  const numerals = at(CN_MINUTES_RE, text, pos)
  if (numerals && !at(DURATION_UNIT_NEXT_RE, text, endOf(numerals))) {
    const m = parseChineseNumber(numerals[1] ?? numerals[3])
    if (m !== null) return { m, end: endOf(numerals) }
  }
  return null
}

function swallowRoundSuffix(text: string, atom: TimeAtom, end: number): number {
  if (!isExplicitAtom(atom)) return end
  const match = at(ROUND_SUFFIX_RE, text, end)
  return match ? endOf(match) : end
}

/** Reads one written clock time at `pos`. */
const CN_DAY_PART_FIRST = codeSet('凌半午清早上中下傍晚夜')
const CN_NUMERAL_FIRST = codeSet('零〇一二两三四五六七八九十')

export function readTimeAtom(text: string, pos: number): { atom: TimeAtom; end: number } | null {
  const first = text.charCodeAt(pos)
  const word = first === 0x6e || first === 0x6d ? at(WORD_TIME_RE, text, pos) : null
  if (word) {
    const atom: TimeAtom = { h: word[0] === 'noon' ? 12 : 0, m: 0, period: null, ap: null, form: 'word', cn: false }
    return { atom, end: swallowRoundSuffix(text, atom, endOf(word)) }
  }

  let cur = pos
  let period: DayPart | null = null
  let prefixAp: 'am' | 'pm' | null = null
  const dayPart = CN_DAY_PART_FIRST.has(first) ? at(CN_DAY_PART_RE, text, cur) : null
  if (dayPart) {
    period = CN_DAY_PART_CLASS[dayPart[1]]
    cur = endOf(dayPart)
  } else if (first === 0x61 || first === 0x70) {
    const prefix = at(AP_PREFIX_RE, text, cur)
    if (prefix) {
      prefixAp = prefix[1] === 'a' ? 'am' : 'pm'
      cur = endOf(prefix)
    }
  }

  let h: number
  let cn = false
  const hourFirst = text.charCodeAt(cur)
  const asciiHour = isDigitCode(hourFirst) ? at(ASCII_HOUR_RE, text, cur) : null
  if (asciiHour) {
    h = Number(asciiHour[0])
    cur = endOf(asciiHour)
  } else {
    const cnHour = CN_NUMERAL_FIRST.has(hourFirst) ? at(CN_HOUR_RE, text, cur) : null
    if (!cnHour) return null
    let digits = cnHour[0]
    let value = parseChineseNumber(digits)
    while (digits.length > 1 && (value === null || value > 24)) {
      digits = digits.slice(0, -1)
      value = parseChineseNumber(digits)
    }
    if (value === null || value > 24) return null
    h = value
    cn = true
    cur += digits.length
  }

  let m = 0
  let form: TimeAtom['form'] = 'bare'
  const colon = cn ? null : at(COLON_MINUTES_RE, text, cur)
  const dot = cn || colon || prefixAp || period ? null : at(DOT_MINUTES_RE, text, cur)
  if (colon) {
    form = 'colon'
    m = Number(colon[1])
    cur = endOf(colon)
  } else if (dot) {
    form = 'dot'
    m = Number(dot[1])
    cur = endOf(dot)
  } else {
    const next = text.charCodeAt(cur)
    const dian = next === 0x70b9 || next === 0x65f6 || isWhitespace(text[cur]) ? at(DIAN_RE, text, cur) : null
    const isDian = dian !== null && !(dian[1] === '时' && SHI_WORD_NEXT.includes(text[endOf(dian)] ?? '-'))
    if (dian && isDian) {
      form = 'dian'
      cur = endOf(dian)
      if (text[cur] === '钟') cur++
      const minutes = readDianMinutes(text, cur)
      if (minutes) {
        m = minutes.m
        cur = minutes.end
      }
    }
  }

  if (prefixAp && form !== 'dian' && form !== 'colon') return null

  let ap = prefixAp
  if (!prefixAp && (form === 'colon' || form === 'bare')) {
    const next = text.charCodeAt(cur)
    const suffix = next === 0x61 || next === 0x70 || isWhitespace(text[cur]) ? at(AP_SUFFIX_RE, text, cur) : null
    if (suffix) {
      // 下午3pm says the day part twice
      if (period) return null
      ap = suffix[1] === 'a' ? 'am' : 'pm'
      cur = endOf(suffix)
    }
  }

  if ((cn && ap) || m > 59) return null
  const atom: TimeAtom = { h, m, period, ap, form, cn }
  return { atom, end: swallowRoundSuffix(text, atom, cur) }
}

// ---------------------------------------------------------------------------
// Clock values

/** Minutes after midnight of an atom, or null when it names no time of day. */
export function clockValue(atom: TimeAtom, inherited: DayPart | null = null): number | null {
  if (atom.form === 'word') return atom.h * 60
  const { h, m } = atom
  let hour: number | null
  if (atom.ap) {
    if (h < 1 || h > 12) return null
    hour = (h % 12) + (atom.ap === 'pm' ? 12 : 0)
  } else {
    switch (atom.period ?? inherited) {
      case 'am':
        hour = h > 12 ? null : h
        break
      case 'night':
        hour = h === 12 ? 0 : h > 12 ? null : h
        break
      case 'noon':
        hour = h >= 1 && h <= 4 ? h + 12 : h === 11 || h === 12 ? h : null
        break
      case 'pm':
        hour = h < 12 ? h + 12 : h
        break
      case 'eve':
        hour = h >= 5 && h <= 11 ? h + 12 : h >= 13 ? h : null
        break
      default:
        hour = atom.form === 'dian' && h >= 1 && h <= 5 ? h + 12 : h
    }
  }
  if (hour === null || hour > 23) return null
  return hour * 60 + m
}

export function formatClock(minutes: number): string {
  const h = Math.floor(minutes / 60)
  const m = minutes % 60
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`
}

// ---------------------------------------------------------------------------
// Ranges

/** S's value when it borrows the day part of X (3-5pm: 3 borrows pm). */
function borrowValue(s: TimeAtom, x: TimeAtom, inherited: DayPart | null): number | null {
  if (x.ap) return clockValue({ ...s, period: null, ap: x.ap })
  return clockValue(s, x.period ?? inherited)
}

function isMorning(atom: TimeAtom, inherited: DayPart | null): boolean {
  return atom.ap === 'am' || (atom.ap === null && (atom.period ?? inherited) === 'am')
}

/** The start and end of a range of two atoms, or null when they make no range. */
export function resolveTimeRange(
  startAtom: TimeAtom,
  endAtom: TimeAtom,
  inherited: DayPart | null = null,
): { start: number; end: number } | null {
  let s = startAtom
  let e = endAtom
  if (!isExplicitAtom(s) && !isExplicitAtom(e)) return null
  if (s.form === 'bare' && e.form === 'dian') s = { ...s, form: 'dian' }
  else if (e.form === 'bare' && s.form === 'dian') e = { ...e, form: 'dian' }
  if ((s.cn && s.form !== 'dian') || (e.cn && e.form !== 'dian')) return null

  const sGuided = isAnchoredAtom(s) || inherited !== null
  let start: number | null
  if (sGuided) {
    start = clockValue(s, inherited)
  } else if (isAnchoredAtom(e)) {
    const borrowed = borrowValue(s, e, null)
    const eOwn = clockValue(e)
    start = borrowed !== null && eOwn !== null && borrowed < eOwn ? borrowed : clockValue(s)
  } else {
    start = clockValue(s)
  }
  if (start === null) return null

  let end: number | null
  if (isAnchoredAtom(e)) {
    end = clockValue(e)
  } else {
    const own = clockValue(e)
    const candidates: Array<number | null> = [
      sGuided ? borrowValue(e, s, inherited) : null,
      own,
      own !== null && e.h < 12 && (isMorning(s, inherited) || (s.form === 'dian' && e.form === 'dian'))
        ? own + 12 * 60
        : null,
    ]
    end = own
    for (const candidate of candidates) {
      if (candidate !== null && candidate > start && candidate < 24 * 60) {
        end = candidate
        break
      }
    }
  }
  if (end === null || end <= start) return null
  return { start, end }
}

// ---------------------------------------------------------------------------
// Time expressions

const RANGE_JOIN_FIRST = codeSet('-–—~到至')
const RANGE_JOIN_RE = /\s*(?:-|–|—|~|到|至)\s*|\s+(?:to|until|till)\s+/y

interface TimeExpression {
  end: number
  range: MinuteRange
  atoms: TimeAtom[]
  /** where each atom starts and ends */
  spans: Array<{ from: number; to: number }>
  strong: boolean
}

/** One time or a range of two at `pos`. */
function readTimeExpression(text: string, pos: number, inherited: DayPart | null = null): TimeExpression | null {
  const first = readTimeAtom(text, pos)
  if (!first) return null
  const join = RANGE_JOIN_FIRST.has(text.charCodeAt(first.end)) || isWhitespace(text[first.end])
    ? at(RANGE_JOIN_RE, text, first.end)
    : null
  if (join) {
    const secondFrom = endOf(join)
    const second = readTimeAtom(text, secondFrom)
    if (second) {
      const range = resolveTimeRange(first.atom, second.atom, inherited)
      if (range) {
        return {
          end: second.end,
          range,
          atoms: [first.atom, second.atom],
          spans: [
            { from: pos, to: first.end },
            { from: secondFrom, to: second.end },
          ],
          strong: isStrongAtom(first.atom) || isStrongAtom(second.atom),
        }
      }
    }
  }
  const atom = first.atom
  const bareWithClass = atom.form === 'bare' && !atom.cn && atom.period === null && inherited !== null
  if (!isExplicitAtom(atom) && !bareWithClass) return null
  const start = clockValue(atom, inherited)
  if (start === null) return null
  return {
    end: first.end,
    range: { start, end: null },
    atoms: [atom],
    spans: [{ from: pos, to: first.end }],
    strong: isStrongAtom(atom),
  }
}

// ---------------------------------------------------------------------------
// Time recogniser

const TIME_PREFIX_RE = /(at)\s+|(@)\s*|from\s+|从\s*/y
const CURRENCY_SIGNS = '$¥€£￥'
const AMOUNT_UNIT_NEXT_RE = /\s*(?:元|块|刀|美元|欧|镑|%|万|k(?![a-z])|kg|km|mb|gb)/y
// 第三点, 有一点, 差一点, 几点 …: 点 as "point" or "a little"
const NOT_TIME_BEFORE = '第有差重几这那每'
const NOT_TIME_NEXT_RE =
  /(?:水|意见|建议|看法|想法|要求|原因|理由|体会|感想|收获|事项|东西|内容|问题|注意|方向|要点|共识|不足|好处|区别|疑问|规定|原则|措施)/y

/** A time or time range ("time" token) at `pos`. */
// Characters a time phrase can begin with: prefixes, hours, day parts, am/pm, noon, midnight.
const TIME_FIRST = codeSet('0123456789零〇一二两三四五六七八九十凌半午清早上中下傍晚夜@从afpnm')

export function readTime(text: string, pos: number, handed: DayPart | null = null): TimeToken | null {
  if (!TIME_FIRST.has(text.charCodeAt(pos)) || !isPhraseStart(text, pos)) return null
  let cur = pos
  const c = text.charCodeAt(cur)
  const prefix = c === 0x61 || c === 0x40 || c === 0x66 || c === 0x4ece ? at(TIME_PREFIX_RE, text, cur) : null
  if (prefix) cur = endOf(prefix)
  const expr = readTimeExpression(text, cur, handed)
  if (!expr || !isPhraseEnd(text, expr.end)) return null

  let hasDot = false
  for (let i = 0; i < expr.atoms.length; i++) {
    const atom = expr.atoms[i]
    if (atom.form !== 'dot') continue
    hasDot = true
    if (atom.h < 6 || atom.h > 23 || atom.m % 15 !== 0) return null
    const span = expr.spans[i]
    if (span.from > 0 && CURRENCY_SIGNS.includes(text[span.from - 1])) return null
    if (at(AMOUNT_UNIT_NEXT_RE, text, span.to)) return null
  }

  const classless =
    handed === null && expr.atoms.every((a) => a.period === null && a.ap === null && a.form !== 'word')
  const dianClassless = classless && expr.atoms.some((a) => a.form === 'dian')
  if (dianClassless) {
    if (!prefix && pos > 0 && NOT_TIME_BEFORE.includes(text[pos - 1])) return null
    if (at(NOT_TIME_NEXT_RE, text, expr.end)) return null
  }
  const first = expr.atoms[0]
  return {
    kind: 'time',
    from: pos,
    to: expr.end,
    time: expr.range,
    atoms: expr.atoms,
    inherit: handed,
    strong: expr.strong || (hasDot && prefix !== null && (prefix[1] !== undefined || prefix[2] !== undefined)),
    doubtful: dianClassless && first.cn && (first.h === 1 || first.h === 2),
  }
}

// ---------------------------------------------------------------------------
// Durations

const EN_DURATION_RE =
  /for\s+(?:(\d+)\s*h\s*(\d{1,2})\s*(?:m|min|mins)?|(\d+(?:\.\d+)?)\s*(hours?|hrs?|h|minutes?|mins?|m)|(?:an?|one)\s+(hour)|(half)\s+an\s+hour)(?![a-z])/y
// Written so that no two whitespace runs can trade characters: that would backtrack in cubic time.
const CN_HOURS_RE = /(\d+(?:\.\d+)?|[一二两三四五六七八九十]{1,3})\s*(?:(个)\s*)?(?:(半)\s*)?(?:小时|钟头)/y
const CN_HOURS_MINUTES_RE = /\s*(\d{1,2}|[一二三四五六七八九十]{1,3})\s*分钟?/y
const CN_HALF_HOUR_RE = /(半)\s*(?:个\s*)?(?:小时|钟头)/y
const CN_MINUTES_DURATION_RE = /(\d{1,3}|[一二三四五六七八九十]{1,3})\s*分钟/y

function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5)
}

function readDurationMinutes(text: string, pos: number): { minutes: number; end: number } | null {
  const first = text.charCodeAt(pos)
  const en = first === 0x66 ? at(EN_DURATION_RE, text, pos) : null
  if (en) {
    let minutes: number
    if (en[1] !== undefined) minutes = Number(en[1]) * 60 + Number(en[2])
    else if (en[3] !== undefined) minutes = roundHalfUp(Number(en[3]) * (en[4].startsWith('h') ? 60 : 1))
    else if (en[5] !== undefined) minutes = 60
    else minutes = 30
    return { minutes, end: endOf(en) }
  }
  const numeric = isDigitCode(first) || CN_NUMERAL_FIRST.has(first)
  const hours = numeric ? at(CN_HOURS_RE, text, pos) : null
  if (hours) {
    const n = isAsciiNumber(hours[1]) || hours[1].includes('.') ? Number(hours[1]) : parseChineseNumber(hours[1])
    if (n === null || !Number.isFinite(n)) return null
    let minutes = roundHalfUp(n * 60) + (hours[3] ? 30 : 0)
    let end = endOf(hours)
    const extra = at(CN_HOURS_MINUTES_RE, text, end)
    if (extra) {
      const m = parseChineseNumber(extra[1])
      if (m !== null) {
        minutes += m
        end = endOf(extra)
      }
    }
    return { minutes, end }
  }
  const half = first === 0x534a ? at(CN_HALF_HOUR_RE, text, pos) : null
  if (half) return { minutes: 30, end: endOf(half) }
  const mins = numeric ? at(CN_MINUTES_DURATION_RE, text, pos) : null
  if (mins) {
    const m = parseChineseNumber(mins[1])
    return m === null ? null : { minutes: m, end: endOf(mins) }
  }
  return null
}

/** A length of time ("dur" token) at `pos`: for 1h30m, for an hour, 2个半小时, 90分钟 … */
const DURATION_FIRST = codeSet('0123456789一二两三四五六七八九十半f')

export function readDuration(text: string, pos: number): DurToken | null {
  if (!DURATION_FIRST.has(text.charCodeAt(pos)) || !isPhraseStart(text, pos)) return null
  const read = readDurationMinutes(text, pos)
  if (!read || !(read.minutes > 0) || !Number.isFinite(read.minutes) || !isPhraseEnd(text, read.end)) return null
  return { kind: 'dur', from: pos, to: read.end, minutes: read.minutes }
}

// ---------------------------------------------------------------------------
// End times

const END_TIME_PREFIX_RE = /(?:到|至)\s*|(?:until|till)\s+/y

/** An end time ("end" token) at `pos`: until 4pm, 到5点 … */
export function readEndTime(text: string, pos: number): EndToken | null {
  const ch = text[pos]
  if ((ch !== '到' && ch !== '至' && ch !== 'u' && ch !== 't') || !isPhraseStart(text, pos)) return null
  const prefix = at(END_TIME_PREFIX_RE, text, pos)
  if (!prefix) return null
  const read = readTimeAtom(text, endOf(prefix))
  if (!read || (read.atom.form === 'bare' && read.atom.ap === null)) return null
  if (!isPhraseEnd(text, read.end)) return null
  return { kind: 'end', from: pos, to: read.end, endAtom: read.atom }
}

// ---------------------------------------------------------------------------
// Weekday and month-day lists

const EN_WEEKDAY_NAMES =
  'monday|tuesday|wednesday|thursday|friday|saturday|sunday|thurs|thur|thu|tues|tue|mon|wed|fri|sat|sun'
const EN_WEEKDAY_INDEX: Readonly<Record<string, number>> = {
  monday: 0,
  mon: 0,
  tuesday: 1,
  tues: 1,
  tue: 1,
  wednesday: 2,
  wed: 2,
  thursday: 3,
  thurs: 3,
  thur: 3,
  thu: 3,
  friday: 4,
  fri: 4,
  saturday: 5,
  sat: 5,
  sunday: 6,
  sun: 6,
}
const EN_FULL_WEEKDAYS = new Set(['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'])

const EN_WEEKDAY_ITEM_RE = new RegExp(`(${EN_WEEKDAY_NAMES})(s)?(?![a-z])`, 'y')
const EN_WEEKDAY_RANGE_RE = new RegExp(
  `(?:\\s*[-–]\\s*|\\s+(?:to|through|thru)\\s+)(${EN_WEEKDAY_NAMES})(s)?(?![a-z])`,
  'y',
)
const EN_WEEKDAY_NEXT_RE = new RegExp(
  `(?:\\s*(?:,\\s*(?:and\\s+)?|&\\s*|/\\s*)|\\s+(?:and|or)\\s+)(${EN_WEEKDAY_NAMES})(s)?(?![a-z])`,
  'y',
)

const EN_MONTHDAY_ITEM_RE = /(?:the\s+)?(\d{1,2})(?:st|nd|rd|th)?(?![a-z0-9])/y
const EN_MONTHDAY_NEXT_RE = /(?:\s*(?:,\s*(?:and\s+)?|&\s*)|\s+and\s+)(?:the\s+)?(\d{1,2})(?:st|nd|rd|th)?(?![a-z0-9])/y

/** Every day from `a` to `b`, wrapping past Sunday. */
function weekdayRangeMask(a: number, b: number): number {
  let mask = 0
  for (let d = a; ; d = (d + 1) % 7) {
    mask |= 1 << d
    if (d === b) break
  }
  return mask
}

interface ListTail {
  end: number
  mask: number
  /** every item is a full weekday name with "s" / every item is a day 1 … 31 */
  ok: boolean
}

// The rest of a list after one item, remembered per position for the current
// line: a list may be read again from each of its items, and remembering the
// tails keeps that linear.
let tailText: string | null = null
let weekdayTails = new Map<number, ListTail>()
let monthdayTails = new Map<number, ListTail>()

function tailsFor(text: string): void {
  if (tailText !== text) {
    tailText = text
    weekdayTails = new Map()
    monthdayTails = new Map()
  }
}

function readListTail(
  text: string,
  pos: number,
  memo: Map<number, ListTail>,
  next: RegExp,
  item: (match: RegExpExecArray) => { bit: number; ok: boolean },
): ListTail {
  const steps: Array<{ at: number; bit: number; ok: boolean }> = []
  let cur = pos
  let tail: ListTail | undefined
  while (!(tail = memo.get(cur))) {
    const match = at(next, text, cur)
    if (!match) {
      tail = { end: cur, mask: 0, ok: true }
      memo.set(cur, tail)
      break
    }
    steps.push({ at: cur, ...item(match) })
    cur = endOf(match)
  }
  for (let i = steps.length - 1; i >= 0; i--) {
    tail = { end: tail.end, mask: tail.mask | steps[i].bit, ok: tail.ok && steps[i].ok }
    memo.set(steps[i].at, tail)
  }
  return tail
}

function weekdayItem(match: RegExpExecArray): { bit: number; ok: boolean } {
  return { bit: 1 << EN_WEEKDAY_INDEX[match[1]], ok: match[2] === 's' && EN_FULL_WEEKDAYS.has(match[1]) }
}

function monthdayItem(match: RegExpExecArray): { bit: number; ok: boolean } {
  const day = Number(match[1])
  return day >= 1 && day <= 31 ? { bit: 2 ** (day - 1), ok: true } : { bit: 0, ok: false }
}

/** An English weekday list or range: "mon-fri", "mondays and thursdays", "tue, thu". */
function readEnWeekdays(text: string, pos: number): { end: number; mask: number; range: boolean; plural: boolean } | null {
  const first = at(EN_WEEKDAY_ITEM_RE, text, pos)
  if (!first) return null
  const firstItem = weekdayItem(first)
  const range = at(EN_WEEKDAY_RANGE_RE, text, endOf(first))
  if (range) {
    const mask = weekdayRangeMask(EN_WEEKDAY_INDEX[first[1]], EN_WEEKDAY_INDEX[range[1]])
    return { end: endOf(range), mask, range: true, plural: false }
  }
  tailsFor(text)
  const tail = readListTail(text, endOf(first), weekdayTails, EN_WEEKDAY_NEXT_RE, weekdayItem)
  return { end: tail.end, mask: tail.mask | firstItem.bit, range: false, plural: firstItem.ok && tail.ok }
}

/** An English month-day list: "the 2nd and 16th", "1, 15". null when a day is not 1 … 31. */
function readEnMonthdays(text: string, pos: number): { end: number; mask: number } | null {
  const first = at(EN_MONTHDAY_ITEM_RE, text, pos)
  if (!first) return null
  const firstItem = monthdayItem(first)
  tailsFor(text)
  const tail = readListTail(text, endOf(first), monthdayTails, EN_MONTHDAY_NEXT_RE, monthdayItem)
  if (!firstItem.ok || !tail.ok) return null
  return { end: tail.end, mask: tail.mask | firstItem.bit }
}

const CN_WEEKDAY_INDEX: Readonly<Record<string, number>> = {
  一: 0,
  二: 1,
  三: 2,
  四: 3,
  五: 4,
  六: 5,
  日: 6,
  天: 6,
}
const CN_WEEKDAY_RANGE_RE = /\s*(?:到|至|-|~)\s*(?:周|星期|礼拜)?([一二三四五六日天])/y
const CN_WEEKDAY_NEXT_RE = /\s*(?:[、,和及与/]\s*)?(?:(?:周|星期|礼拜)([一二三四五六日天])|([一二三四五六日]))/y

/** A Chinese weekday range (一到五) or, when allowed, list (一三五, 一、周三). */
function readCnWeekdays(text: string, pos: number, allowList: boolean): { end: number; mask: number; range: boolean } | null {
  const firstDay = CN_WEEKDAY_INDEX[text[pos]]
  if (firstDay === undefined) return null
  const range = at(CN_WEEKDAY_RANGE_RE, text, pos + 1)
  if (range) return { end: endOf(range), mask: weekdayRangeMask(firstDay, CN_WEEKDAY_INDEX[range[1]]), range: true }
  if (!allowList) return null
  let mask = 1 << firstDay
  let cur = pos + 1
  for (;;) {
    const next = at(CN_WEEKDAY_NEXT_RE, text, cur)
    if (!next) break
    mask |= 1 << CN_WEEKDAY_INDEX[next[1] ?? next[2]]
    cur = endOf(next)
  }
  return { end: cur, mask, range: false }
}

const CN_MONTHDAY_ITEM_RE = /(\d{1,2}|[一二三四五六七八九十]{1,3})\s*([号日])?/y
const CN_MONTHDAY_JOIN_RE = /\s*[、,和及与]\s*/y

/** A Chinese month-day list (1、15号); the last day must carry 号 or 日. */
function readCnMonthdays(text: string, pos: number): { end: number; mask: number } | null {
  let mask = 0
  let cur = pos
  let item = at(CN_MONTHDAY_ITEM_RE, text, cur)
  if (!item) return null
  for (;;) {
    const day = parseChineseNumber(item[1])
    if (day === null || day < 1 || day > 31) return null
    mask |= 2 ** (day - 1)
    cur = endOf(item)
    const join = at(CN_MONTHDAY_JOIN_RE, text, cur)
    const next = join ? at(CN_MONTHDAY_ITEM_RE, text, endOf(join)) : null
    if (!next) break
    item = next
  }
  return item[2] ? { end: cur, mask } : null
}

// ---------------------------------------------------------------------------
// Repetition recogniser

const DAILY: Recurrence = { cadence: 'daily', weekdayMask: 0, monthdayMask: 0 }
const ON_WEEKDAYS: Recurrence = { cadence: 'weekday', weekdayMask: 0, monthdayMask: 0 }
const WEEKEND_MASK = 96
const MONTH_END_MASK = 2 ** 30

/** The repetition of a set of weekdays: all seven are daily, Monday to Friday the weekday rule. */
function weekdaysRecurrence(mask: number): Recurrence {
  if (mask === 127) return { ...DAILY }
  if (mask === 31) return { ...ON_WEEKDAYS }
  return { cadence: 'weekly', weekdayMask: mask, monthdayMask: 0 }
}

function monthlyRecurrence(mask: number): Recurrence {
  return { cadence: 'monthly', weekdayMask: 0, monthdayMask: mask }
}

const CN_DAILY_RE = /每天|每日/y
const CN_NIGHTLY_RE = /每(晚|早)/y
const CN_DAILY_BARE_RE = /天天|日日/y
const CN_WORKDAY_RE = /每(?:一?个)?工作日/y
const CN_WORKDAY_BARE_RE = /工作日/y
const CN_WEEK_RE = /每(?:一?个)?(?:周|星期|礼拜)/y
const CN_WEEK_BARE_RE = /(?:周|星期|礼拜)/y
const CN_WEEK_BARE_NOT_AFTER = '上本这那每个第几下'
const CN_MONTH_RE = /每(?:一?个)?月/y
const CN_MONTH_END_RE = /底|末|最后一天/y
const CN_NOT_WEEKDAY_LIST_NEXT = '天次回遍个号日'
const EN_DAILY_RE = /every\s+(day|morning|afternoon|evening|night)(?![a-z])|everyday(?![a-z])/y
const EN_DAILY_BARE_RE = /daily(?![a-z])/y
const EN_WORKDAY_RE = /every\s+(?:weekday|workday|work\s+day)(?![a-z])/y
const EN_WORKDAY_BARE_RE = /(?:on\s+)?weekdays(?![a-z])/y
const EN_WEEKEND_BARE_RE = /(?:on\s+)?weekends(?![a-z])/y
const EN_WEEKEND_RE = /every\s+weekend(?![a-z])/y
const EN_MONTHLY_RE = /(?:every\s+month|monthly)\s+on\s+/y
const EN_EVERY_RE = /every\s+|weekly\s+on\s+/y
const EN_ON_RE = /on\s+/y
const EN_THE_RE = /the\s/y
const EN_OF_MONTH_RE = /\s+of\s+(?:every|each)\s+month(?![a-z])/y
const CN_DAY_PART_SUFFIX_RE = /\s*(上午|下午|早上|早晨|晚上|傍晚|中午|凌晨|夜里|半夜)/y
const EN_DAY_PART_SUFFIX_RE = /\s+(morning|afternoon|evening|night)/y

interface RuleMatch {
  end: number
  rec: Recurrence
  every: boolean
  period: DayPart | null
  cn: boolean
}

/** The repetition rule at `pos` before its day-part suffix; the first pattern that matches decides. */
function readRepetitionRule(text: string, pos: number): RuleMatch | null {
  const ch = text[pos]
  if (ch === '每' || ch === '天' || ch === '日' || ch === '工' || ch === '周' || ch === '星' || ch === '礼') {
    let match: RegExpExecArray | null
    if ((match = at(CN_DAILY_RE, text, pos))) {
      return { end: endOf(match), rec: { ...DAILY }, every: true, period: null, cn: true }
    }
    if ((match = at(CN_NIGHTLY_RE, text, pos))) {
      return { end: endOf(match), rec: { ...DAILY }, every: true, period: match[1] === '晚' ? 'eve' : 'am', cn: true }
    }
    if ((match = at(CN_DAILY_BARE_RE, text, pos))) {
      return { end: endOf(match), rec: { ...DAILY }, every: false, period: null, cn: true }
    }
    if ((match = at(CN_WORKDAY_RE, text, pos))) {
      return { end: endOf(match), rec: { ...ON_WEEKDAYS }, every: true, period: null, cn: true }
    }
    if (text[pos - 1] !== '非' && (match = at(CN_WORKDAY_BARE_RE, text, pos))) {
      return { end: endOf(match), rec: { ...ON_WEEKDAYS }, every: false, period: null, cn: true }
    }
    if ((match = at(CN_WEEK_RE, text, pos))) {
      const after = endOf(match)
      if (text[after] === '末') {
        return { end: after + 1, rec: weekdaysRecurrence(WEEKEND_MASK), every: true, period: null, cn: true }
      }
      const days = readCnWeekdays(text, after, true)
      if (!days || CN_NOT_WEEKDAY_LIST_NEXT.includes(text[days.end] ?? '-')) return null
      return { end: days.end, rec: weekdaysRecurrence(days.mask), every: true, period: null, cn: true }
    }
    if (!CN_WEEK_BARE_NOT_AFTER.includes(text[pos - 1] ?? '-') && (match = at(CN_WEEK_BARE_RE, text, pos))) {
      const days = readCnWeekdays(text, endOf(match), false)
      if (!days || CN_NOT_WEEKDAY_LIST_NEXT.includes(text[days.end] ?? '-')) return null
      return { end: days.end, rec: weekdaysRecurrence(days.mask), every: true, period: null, cn: true }
    }
    if ((match = at(CN_MONTH_RE, text, pos))) {
      const after = endOf(match)
      const monthEnd = at(CN_MONTH_END_RE, text, after)
      if (monthEnd) {
        return { end: endOf(monthEnd), rec: monthlyRecurrence(MONTH_END_MASK), every: true, period: null, cn: true }
      }
      const days = readCnMonthdays(text, after)
      if (!days) return null
      return { end: days.end, rec: monthlyRecurrence(days.mask), every: true, period: null, cn: true }
    }
    return null
  }

  if (ch !== 'e' && ch !== 'd' && ch !== 'o' && ch !== 'w' && ch !== 'm' && ch !== 't' && ch !== 'f' && ch !== 's') {
    return null
  }
  let match: RegExpExecArray | null
  if ((match = at(EN_DAILY_RE, text, pos))) {
    const period = match[1] ? (EN_DAY_PART_CLASS[match[1]] ?? null) : null
    return { end: endOf(match), rec: { ...DAILY }, every: true, period, cn: false }
  }
  if ((match = at(EN_DAILY_BARE_RE, text, pos))) {
    return { end: endOf(match), rec: { ...DAILY }, every: false, period: null, cn: false }
  }
  if ((match = at(EN_WORKDAY_RE, text, pos))) {
    return { end: endOf(match), rec: { ...ON_WEEKDAYS }, every: true, period: null, cn: false }
  }
  if ((match = at(EN_WORKDAY_BARE_RE, text, pos))) {
    return { end: endOf(match), rec: { ...ON_WEEKDAYS }, every: false, period: null, cn: false }
  }
  if ((match = at(EN_WEEKEND_BARE_RE, text, pos))) {
    return { end: endOf(match), rec: weekdaysRecurrence(WEEKEND_MASK), every: false, period: null, cn: false }
  }
  if ((match = at(EN_WEEKEND_RE, text, pos))) {
    return { end: endOf(match), rec: weekdaysRecurrence(WEEKEND_MASK), every: true, period: null, cn: false }
  }
  if ((match = at(EN_MONTHLY_RE, text, pos))) {
    const days = readEnMonthdays(text, endOf(match))
    if (!days) return null
    return { end: days.end, rec: monthlyRecurrence(days.mask), every: true, period: null, cn: false }
  }
  if ((match = at(EN_EVERY_RE, text, pos))) {
    const days = readEnWeekdays(text, endOf(match))
    if (!days) return null
    return { end: days.end, rec: weekdaysRecurrence(days.mask), every: true, period: null, cn: false }
  }
  const on = at(EN_ON_RE, text, pos)
  const cur = on ? endOf(on) : pos
  const days = readEnWeekdays(text, cur)
  if (days && (days.range || days.plural)) {
    return { end: days.end, rec: weekdaysRecurrence(days.mask), every: days.range, period: null, cn: false }
  }
  if (at(EN_THE_RE, text, cur)) {
    const monthdays = readEnMonthdays(text, cur)
    const ofMonth = monthdays ? at(EN_OF_MONTH_RE, text, monthdays.end) : null
    if (monthdays && ofMonth) {
      return { end: endOf(ofMonth), rec: monthlyRecurrence(monthdays.mask), every: true, period: null, cn: false }
    }
  }
  return null
}

/** A repetition ("recur" token) at `pos`: 每天, 每周一三五, every monday, weekdays, monthly on the 1st … */
export function readRepetition(text: string, pos: number): RecurToken | null {
  if (!isPhraseStart(text, pos)) return null
  const rule = readRepetitionRule(text, pos)
  if (!rule) return null
  let { end, period } = rule
  if (period === null) {
    if (rule.cn) {
      const suffix = at(CN_DAY_PART_SUFFIX_RE, text, end)
      if (suffix) {
        period = CN_DAY_PART_CLASS[suffix[1]]
        end = endOf(suffix)
      }
    } else {
      const suffix = at(EN_DAY_PART_SUFFIX_RE, text, end)
      if (suffix && isPhraseEnd(text, endOf(suffix))) {
        period = EN_DAY_PART_CLASS[suffix[1]]
        end = endOf(suffix)
      }
    }
  }
  if (text[end] === '的' || text[end] === '都' || !isPhraseEnd(text, end)) return null
  return { kind: 'recur', from: pos, to: end, rec: rule.rec, every: rule.every, period }
}

// ---------------------------------------------------------------------------
// Date recogniser

const DATE_ON_RE = /on\s+/y
const EN_RELATIVE_DAY_RE = /(today|tod|tomorrow|tmrw|tmr|tonight)/y
const EN_THIS_PART_RE = /this\s+(morning|afternoon|evening)/y
const EN_WEEKDAY_DATE_RE = new RegExp(`(next\\s+)?(${EN_WEEKDAY_NAMES})`, 'y')
const CN_RELATIVE_DAY_RE = /大后天|今天|明天|后天|今日|明日|今早|今晚|明早|明晚|今夜/y
const CN_WEEKDAY_DATE_RE = /(下个?)?(?:周|星期|礼拜)([一二三四五六日天])/y
const CN_RELATIVE_FIRST = codeSet('大今明后')
const CN_WEEKDAY_FIRST = codeSet('下周星礼')
const CN_WEEKDAY_NOT_AFTER_RE = /[上本这那每个第几一二两三四五六七八九十\d]/
const CN_WEEKDAY_NOT_NEXT = '次回遍'
const FULL_DATE_RE = /(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?![\d])/y
const CN_FULL_DATE_RE = /(\d{4})年(\d{1,2})月(\d{1,2})[日号]?/y
const CN_MONTH_DAY_RE = /(\d{1,2}|[一二三四五六七八九十]{1,3})月(\d{1,2}|[一二三四五六七八九十]{1,3})([日号])?/y
const SLASH_DATE_RE = /(\d{1,2})\/(\d{1,2})(?![\d/])/y
const DASH_DATE_RE = /(\d{2})-(\d{2})(?![\d-])/y
const OFFSET_DATE_RE = /\+(\d{1,3})\s?([dw])/y

const CN_RELATIVE_DAYS: Readonly<Record<string, { offset: number; period: DayPart | null }>> = {
  今天: { offset: 0, period: null },
  今日: { offset: 0, period: null },
  明天: { offset: 1, period: null },
  明日: { offset: 1, period: null },
  后天: { offset: 2, period: null },
  大后天: { offset: 3, period: null },
  今早: { offset: 0, period: 'am' },
  今晚: { offset: 0, period: 'eve' },
  今夜: { offset: 0, period: 'eve' },
  明早: { offset: 1, period: 'am' },
  明晚: { offset: 1, period: 'eve' },
}

/** The first date on or after today with month m and day d, looking up to four years ahead. */
function nextOccurrence(todayDays: number, todayYear: number, m: number, d: number): number | null {
  if (m < 1 || m > 12 || d < 1 || d > 31) return null
  for (let y = todayYear; y <= todayYear + 4; y++) {
    if (!isRealDate(y, m, d)) continue
    const days = daysFromCivil({ y, m, d })
    if (days >= todayDays) return days
  }
  return null
}

interface DateMatch {
  end: number
  days: number
  dateClass: DateClass
  period: DayPart | null
  cn: boolean
}

function readDateForm(text: string, pos: number, todayDays: number, todayYear: number): DateMatch | null {
  const todayWeekday = weekdayOfDays(todayDays)
  // Each form begins with its own kind of character; only the forms that can start here are tried.
  const c = text.charCodeAt(pos)
  const letter = c >= 0x61 && c <= 0x7a
  const digit = isDigitCode(c)
  let match: RegExpExecArray | null
  if (letter && (match = at(EN_RELATIVE_DAY_RE, text, pos))) {
    const word = match[1]
    const tomorrow = word === 'tomorrow' || word === 'tmrw' || word === 'tmr'
    return {
      end: endOf(match),
      days: todayDays + (tomorrow ? 1 : 0),
      dateClass: word === 'tod' ? 'start' : 'strong',
      period: word === 'tonight' ? 'eve' : null,
      cn: false,
    }
  }
  if (letter && (match = at(EN_THIS_PART_RE, text, pos))) {
    return { end: endOf(match), days: todayDays, dateClass: 'strong', period: EN_DAY_PART_CLASS[match[1]], cn: false }
  }
  if (letter && (match = at(EN_WEEKDAY_DATE_RE, text, pos))) {
    const weekday = EN_WEEKDAY_INDEX[match[2]]
    if (match[1]) {
      return {
        end: endOf(match),
        days: todayDays - todayWeekday + 7 + weekday,
        dateClass: 'strong',
        period: null,
        cn: false,
      }
    }
    const full = EN_FULL_WEEKDAYS.has(match[2])
    return {
      end: endOf(match),
      days: todayDays + ((weekday - todayWeekday + 7) % 7 || 7),
      dateClass: full ? 'strong' : match[2] === 'sat' || match[2] === 'sun' ? 'satsun' : 'abbr',
      period: null,
      cn: false,
    }
  }
  if (CN_RELATIVE_FIRST.has(c) && (match = at(CN_RELATIVE_DAY_RE, text, pos))) {
    const day = CN_RELATIVE_DAYS[match[0]]
    return { end: endOf(match), days: todayDays + day.offset, dateClass: 'strong', period: day.period, cn: true }
  }
  if (CN_WEEKDAY_FIRST.has(c) && (match = at(CN_WEEKDAY_DATE_RE, text, pos))) {
    const weekday = CN_WEEKDAY_INDEX[match[2]]
    const end = endOf(match)
    if (CN_WEEKDAY_NOT_NEXT.includes(text[end] ?? '-')) return null
    if (match[1]) {
      return { end, days: todayDays - todayWeekday + 7 + weekday, dateClass: 'strong', period: null, cn: true }
    }
    // 这周三, 上周三, 每周三, 第一周三 …: not the coming Wednesday
    if (pos > 0 && CN_WEEKDAY_NOT_AFTER_RE.test(text[pos - 1])) return null
    return { end, days: todayDays + ((weekday - todayWeekday + 7) % 7 || 7), dateClass: 'strong', period: null, cn: true }
  }
  const fullDate = digit ? at(FULL_DATE_RE, text, pos) : null
  const cnFullDate = fullDate || !digit ? null : at(CN_FULL_DATE_RE, text, pos)
  if ((match = fullDate ?? cnFullDate)) {
    const y = Number(match[1])
    const m = Number(match[2])
    const d = Number(match[3])
    if (!isRealDate(y, m, d)) return null
    return { end: endOf(match), days: daysFromCivil({ y, m, d }), dateClass: 'strong', period: null, cn: match === cnFullDate }
  }
  if ((digit || CN_NUMERAL_FIRST.has(c)) && (match = at(CN_MONTH_DAY_RE, text, pos))) {
    const ascii = isAsciiNumber(match[1]) && isAsciiNumber(match[2])
    if (!match[3] && !ascii) return null
    const m = parseChineseNumber(match[1])
    const d = parseChineseNumber(match[2])
    const days = m === null || d === null ? null : nextOccurrence(todayDays, todayYear, m, d)
    if (days === null) return null
    return { end: endOf(match), days, dateClass: 'strong', period: null, cn: true }
  }
  if (digit && (match = at(SLASH_DATE_RE, text, pos) ?? at(DASH_DATE_RE, text, pos))) {
    const days = nextOccurrence(todayDays, todayYear, Number(match[1]), Number(match[2]))
    if (days === null) return null
    return { end: endOf(match), days, dateClass: 'weak', period: null, cn: false }
  }
  if (c === 0x2b && (match = at(OFFSET_DATE_RE, text, pos))) {
    const n = Number(match[1]) * (match[2] === 'w' ? 7 : 1)
    return { end: endOf(match), days: todayDays + n, dateClass: 'weak', period: null, cn: false }
  }
  return null
}

/**
 * A date ("date" token) at `pos`, counted from `today` ("YYYY-MM-DD"). In
 * strict mode every date is "strong". null as well when `today` is not a date.
 */
// Characters a date phrase can begin with.
const DATE_FIRST = codeSet('0123456789+otnmwfs大今明后下周星礼一二三四五六七八九十')

let lastToday: string | null = null
let lastTodayDate: { days: number; y: number } | null = null

function todayOf(today: string): { days: number; y: number } | null {
  if (today !== lastToday) {
    const date = parseDate(today)
    lastToday = today
    lastTodayDate = date ? { days: daysFromCivil(date), y: date.y } : null
  }
  return lastTodayDate
}

export function readDate(text: string, pos: number, today: string, strict = false): DateToken | null {
  if (!DATE_FIRST.has(text.charCodeAt(pos)) || !isPhraseStart(text, pos)) return null
  const todayDate = todayOf(today)
  if (!todayDate) return null
  const on = text.charCodeAt(pos) === 0x6f ? at(DATE_ON_RE, text, pos) : null
  const form = readDateForm(text, on ? endOf(on) : pos, todayDate.days, todayDate.y)
  if (!form) return null
  let { end, period } = form
  if (period === null) {
    const suffix = at(form.cn ? CN_DAY_PART_SUFFIX_RE : EN_DAY_PART_SUFFIX_RE, text, end)
    if (suffix && isPhraseEnd(text, endOf(suffix))) {
      period = form.cn ? CN_DAY_PART_CLASS[suffix[1]] : EN_DAY_PART_CLASS[suffix[1]]
      end = endOf(suffix)
    }
  }
  if (!isPhraseEnd(text, end)) return null
  const date = dateAt(form.days)
  if (date === null) return null
  return { kind: 'date', from: pos, to: end, date, dateClass: strict ? 'strong' : form.dateClass, period }
}
