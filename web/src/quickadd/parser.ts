// Quick add: turns one line of free text ("call mom tomorrow 3pm",
// "每周一三五 跑步") into a title plus a date, a time or time range and a
// repetition, and reads a palette query as one date.
//
// The line is normalised, every phrase the recognisers of grammar.ts find is
// collected (scanTokens), the phrases the line plainly means are chosen
// (chooseTokens), and the rest of the text is joined back into the title
// (joinTitle). The rules are cautious: a phrase is used only where its place
// in the line or its strength makes its meaning plain.

import { addDays } from './calendar'
import {
  formatClock,
  isWhitespace,
  readDate,
  readDuration,
  readEndTime,
  readRepetition,
  readTime,
  resolveTimeRange,
} from './grammar'
import type {
  DateToken,
  DayPart,
  DurToken,
  EndToken,
  QuickAddOptions,
  QuickAddResult,
  RecurToken,
  TimeToken,
  Token,
} from './types'

// ---------------------------------------------------------------------------
// Normalisation

const TRADITIONAL: Readonly<Record<number, number>> = {
  [0x9ede]: 0x70b9, // 點 → 点
  [0x6642]: 0x65f6, // 時 → 时
  [0x9031]: 0x5468, // 週 → 周
  [0x5f8c]: 0x540e, // 後 → 后
  [0x500b]: 0x4e2a, // 個 → 个
  [0x79ae]: 0x793c, // 禮 → 礼
  [0x9418]: 0x949f, // 鐘 → 钟
  [0x5169]: 0x4e24, // 兩 → 两
  [0x865f]: 0x53f7, // 號 → 号
  [0x55ae]: 0x5355, // 單 → 单
}

/**
 * Folds full-width ASCII and the ideographic space, lower-cases ASCII letters
 * and simplifies ten traditional characters. Each UTF-16 unit maps to exactly
 * one unit, so positions in the result are positions in the input.
 */
const NEEDS_NORMALIZING_RE = /[A-Z\uff01-\uff5e\u3000點時週後個禮鐘兩號單]/

export function normalizeQuickAddText(text: string): string {
  if (!NEEDS_NORMALIZING_RE.test(text)) return text
  const codes = new Array<number>(text.length)
  for (let i = 0; i < text.length; i++) {
    let c = text.charCodeAt(i)
    if (c >= 0xff01 && c <= 0xff5e) c -= 0xfee0
    else if (c === 0x3000) c = 0x20
    if (c >= 0x41 && c <= 0x5a) c += 0x20
    codes[i] = TRADITIONAL[c] ?? c
  }
  let out = ''
  for (let i = 0; i < codes.length; i += 4096) {
    out += String.fromCharCode(...codes.slice(i, i + 4096))
  }
  return out
}

// ---------------------------------------------------------------------------
// Scanning

/**
 * Collects the phrases of the line from left to right. At each position the
 * recogniser reaching furthest wins (ties: repetition, date, time, duration,
 * end time); scanning goes on after it, so tokens never overlap.
 */
export function scanTokens(text: string, today: string): Token[] {
  const tokens: Token[] = []
  let pos = 0
  // true while only whitespace lies between the last token and pos
  let adjacent = false
  while (pos < text.length) {
    const prev = tokens.length > 0 ? tokens[tokens.length - 1] : null
    let handed: DayPart | null = null
    if (prev && adjacent && (prev.kind === 'date' || prev.kind === 'recur')) handed = prev.period
    let best: Token | null = readRepetition(text, pos)
    let token: Token | null = readDate(text, pos, today)
    if (token && (!best || token.to > best.to)) best = token
    token = readTime(text, pos, handed)
    if (token && (!best || token.to > best.to)) best = token
    token = readDuration(text, pos)
    if (token && (!best || token.to > best.to)) best = token
    token = readEndTime(text, pos)
    if (token && (!best || token.to > best.to)) best = token
    if (best && best.to > pos) {
      tokens.push(best)
      pos = best.to
      adjacent = true
    } else {
      if (!isWhitespace(text[pos])) adjacent = false
      pos++
    }
  }
  return tokens
}

// ---------------------------------------------------------------------------
// Choice

type ChoiceMode = 'routine' | 'task'

interface Choice {
  date: DateToken | null
  recur: RecurToken | null
  time: TimeToken | null
  extra: DurToken | EndToken | null
  /** the end of the time range, in minutes, from the time or the extra */
  end: number | null
  /** the chosen tokens in text order */
  chosen: Token[]
}

const SEPARATORS = new Set([...',;:·、-–—。.!?…~()[]"\'「」『』《》【】'])

function isSeparator(ch: string): boolean {
  return SEPARATORS.has(ch) || isWhitespace(ch)
}

/** The end an extra (duration or end time) gives the chosen time, or null. */
function extraEnd(time: TimeToken, extra: DurToken | EndToken): number | null {
  const start = time.time.start
  if (extra.kind === 'dur') {
    const end = start + extra.minutes
    return end < 24 * 60 ? end : null
  }
  const range = resolveTimeRange(time.atoms[0], extra.endAtom, time.inherit)
  return range && range.end > start ? range.end : null
}

/** Decides which of the scanned phrases the line means, in routine or task mode. */
function chooseTokens(text: string, tokens: readonly Token[], mode: ChoiceMode): Choice {
  const choice: Choice = { date: null, recur: null, time: null, extra: null, end: null, chosen: [] }
  if (tokens.length === 0) return choice

  // Clusters: runs of tokens with only whitespace between them.
  const clusters: Token[][] = []
  let current: Token[] = [tokens[0]]
  for (let i = 1; i < tokens.length; i++) {
    const gap = text.slice(tokens[i - 1].to, tokens[i].from)
    if (!/\S/.test(gap)) current.push(tokens[i])
    else {
      clusters.push(current)
      current = [tokens[i]]
    }
  }
  clusters.push(current)

  const chosen = new Set<Token>()
  const covered = new Uint8Array(text.length)
  const isFiller = (i: number) => covered[i] === 1 || isSeparator(text[i])
  const choose = (token: Token) => {
    chosen.add(token)
    covered.fill(1, token.from, token.to)
  }

  for (;;) {
    // The flags of a pass are fixed when it begins.
    let firstBad = text.length
    for (let i = 0; i < text.length; i++) {
      if (!isFiller(i)) {
        firstBad = i
        break
      }
    }
    let lastBad = -1
    for (let i = text.length - 1; i >= 0; i--) {
      if (!isFiller(i)) {
        lastBad = i
        break
      }
    }
    const flags = clusters.map((cluster) => {
      const first = cluster[0]
      const last = cluster[cluster.length - 1]
      return {
        skip: text[last.to] === '的',
        atStart: firstBad >= first.from,
        atEnd: lastBad < last.to,
        hasTime: cluster.some((t) => t.kind === 'time'),
        hasStrongTime: cluster.some((t) => t.kind === 'time' && t.strong),
      }
    })

    let progress = false
    clusters.forEach((cluster, c) => {
      const { skip, atStart, atEnd, hasTime, hasStrongTime } = flags[c]
      if (skip) return
      cluster.forEach((token, index) => {
        if (chosen.has(token)) return
        const earlierDateOrRecur = () =>
          cluster.slice(0, index).some((t) => chosen.has(t) && (t.kind === 'date' || t.kind === 'recur'))
        switch (token.kind) {
          case 'date': {
            if (mode !== 'task' || choice.date) return
            const c = token.dateClass
            const ok =
              c === 'strong' ||
              (c === 'weak' && (atStart || atEnd || hasStrongTime)) ||
              (c === 'start' && atStart) ||
              (c === 'abbr' && (atEnd || hasStrongTime)) ||
              (c === 'satsun' && hasStrongTime)
            if (!ok) return
            choice.date = token
            break
          }
          case 'recur': {
            if (mode !== 'routine' || choice.recur) return
            if (!(hasTime || atEnd || (token.every && atStart))) return
            choice.recur = token
            break
          }
          case 'time': {
            if (choice.time) return
            const ok = token.doubtful
              ? earlierDateOrRecur()
              : token.strong || earlierDateOrRecur() || atStart || atEnd
            if (!ok) return
            choice.time = token
            choice.end = token.time.end
            break
          }
          case 'dur':
          case 'end': {
            if (!choice.time || choice.time.time.end !== null || choice.extra) return
            const end = extraEnd(choice.time, token)
            if (end === null) return
            choice.extra = token
            choice.end = end
            break
          }
        }
        choose(token)
        progress = true
      })
    })
    if (!progress) break
  }
  choice.chosen = tokens.filter((t) => chosen.has(t))
  return choice
}

// ---------------------------------------------------------------------------
// Title

const OPENING = '(（[「『《【'
const CLOSING = ',，。.!！?？;；:：、)）]」』》】'
const EDGE_STRIP_RE = /[\s,，:：;；·、\-–—]/

function isAsciiLetterOrDigit(ch: string | undefined): boolean {
  return ch !== undefined && /[a-z0-9]/i.test(ch)
}

/**
 * The title, kept twice: as typed (`shown`) and normalised (`norm`, used for
 * every decision). Both always have the same length.
 */
interface TitleText {
  shown: string
  norm: string
}

function cut(t: TitleText, from: number, to: number): TitleText {
  return { shown: t.shown.slice(from, to), norm: t.norm.slice(from, to) }
}

function trailingWhitespace(s: string): number {
  let n = 0
  while (n < s.length && isWhitespace(s[s.length - 1 - n])) n++
  return n
}

function leadingWhitespace(s: string): number {
  let n = 0
  while (n < s.length && isWhitespace(s[n])) n++
  return n
}

/** Removes a last word "at", "on" or "@" standing alone, with the blanks before it. */
function dropDanglingWord(t: TitleText): TitleText {
  const s = t.norm
  for (const word of ['at', 'on', '@']) {
    if (!s.endsWith(word)) continue
    const start = s.length - word.length
    if (start > 0 && !isWhitespace(s[start - 1])) continue
    const keep = start - trailingWhitespace(s.slice(0, start))
    return cut(t, 0, keep)
  }
  return t
}

function stripEdges(t: TitleText): TitleText {
  let from = 0
  let to = t.norm.length
  while (from < to && EDGE_STRIP_RE.test(t.norm[from])) from++
  while (to > from && EDGE_STRIP_RE.test(t.norm[to - 1])) to--
  return cut(t, from, to)
}

/**
 * Rebuilds the title from the text around the chosen spans. `shown` is the
 * trimmed input as typed, `norm` its normalised form. null when nothing would
 * remain.
 */
function joinTitle(shown: string, norm: string, spans: ReadonlyArray<{ from: number; to: number }>): string | null {
  if (spans.length === 0) return null
  const sorted = [...spans].sort((a, b) => a.from - b.from)
  const merged: Array<{ from: number; to: number }> = []
  for (const span of sorted) {
    const last = merged[merged.length - 1]
    if (last && /^\s*$/.test(norm.slice(last.to, span.from))) last.to = Math.max(last.to, span.to)
    else merged.push({ ...span })
  }
  const final = merged[merged.length - 1]
  if (/^[\s。.]*$/.test(norm.slice(final.to))) final.to = norm.length

  const source: TitleText = { shown, norm }
  let title = cut(source, 0, merged[0].from)
  for (let i = 0; i < merged.length; i++) {
    const next = i + 1 < merged.length ? merged[i + 1].from : norm.length
    let right = cut(source, merged[i].to, next)

    const trail = trailingWhitespace(title.norm)
    title = dropDanglingWord(cut(title, 0, title.norm.length - trail))
    const lead = leadingWhitespace(right.norm)
    right = cut(right, lead, right.norm.length)

    if (title.norm.length === 0) {
      title = right
    } else if (right.norm.length > 0) {
      const before = title.norm[title.norm.length - 1]
      const after = right.norm[0]
      let blank = ''
      if (!CLOSING.includes(after) && !OPENING.includes(before)) {
        if (trail > 0 || lead > 0 || (isAsciiLetterOrDigit(before) && isAsciiLetterOrDigit(after))) blank = ' '
      }
      title = { shown: title.shown + blank + right.shown, norm: title.norm + blank + right.norm }
    }
  }
  title = stripEdges(dropDanglingWord(title))
  const text = title.shown.trim()
  return text.length > 0 ? text : null
}

// ---------------------------------------------------------------------------
// Entry points

function emptyResult(title: string): QuickAddResult {
  return { title, date: null, time: null, recurrence: null }
}

function buildResult(shown: string, norm: string, choice: Choice): QuickAddResult | null {
  const title = joinTitle(shown, norm, choice.chosen)
  if (title === null) return null
  return {
    title,
    date: choice.date ? choice.date.date : null,
    time: choice.time
      ? { start: formatClock(choice.time.time.start), end: choice.end === null ? null : formatClock(choice.end) }
      : null,
    recurrence: choice.recur ? { ...choice.recur.rec } : null,
  }
}

/** The tokens and the choice behind a parse, for tests and diagnostics. */
export function analyzeQuickAdd(
  text: string,
  today: string,
  options: QuickAddOptions = {},
): { trimmed: string; norm: string; tokens: Token[]; choice: Choice | null } {
  const trimmed = typeof text === 'string' ? text.trim() : ''
  const norm = normalizeQuickAddText(trimmed)
  const tokens = trimmed ? scanTokens(norm, today) : []
  if (tokens.length === 0) return { trimmed, norm, tokens, choice: null }
  let choice = chooseTokens(norm, tokens, 'routine')
  if (!choice.recur && options?.dates !== false) choice = chooseTokens(norm, tokens, 'task')
  return { trimmed, norm, tokens, choice }
}

/**
 * Reads a quick-add line. `today` ("YYYY-MM-DD") is the real current date,
 * from which every relative phrase counts. With `dates: false` no date is
 * taken. Never throws: text it cannot read stays in the title.
 */
export function parseQuickAdd(text: string, today: string, options: QuickAddOptions = {}): QuickAddResult {
  const { trimmed, norm, choice } = analyzeQuickAdd(text, today, options)
  if (!trimmed) return emptyResult('')
  if (!choice) return emptyResult(trimmed)
  return buildResult(trimmed, norm, choice) ?? emptyResult(trimmed)
}

const YESTERDAY_WORDS = new Set(['yesterday', '昨天', '昨日', '昨晚'])

/** Reads a whole palette query as one date ("YYYY-MM-DD"), or null. */
export function parseDateQuery(text: string, today: string): string | null {
  if (typeof text !== 'string') return null
  const query = normalizeQuickAddText(text.trim()).replace(/\s+/g, ' ')
  if (query === '') return null
  if (YESTERDAY_WORDS.has(query)) return addDays(today, -1)
  const token = readDate(query, 0, today, true)
  return token && token.to === query.length ? token.date : null
}
