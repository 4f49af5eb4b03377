// Note document → Markdown text, on prosemirror-markdown's serializer with rules of our own: blank
// lines kept as empty paragraphs, tight lists whose markers alternate so that adjacent lists stay
// apart, task items, fences longer than any backtick run in the code, and escaping that lets every
// written text read back as the same text (see `noteMarkdownReader`).
//
// What Markdown cannot say is written in the nearest form that reads back unchanged: a heading is
// one line (its line breaks become blanks), an address in plain text is a link (the reader links
// it), and bold, italic or strike-through that could not open or close where it stands (next to
// punctuation inside a word, say) is left out rather than written as stray asterisks.
import { MarkdownSerializer, MarkdownSerializerState } from 'prosemirror-markdown'
import { Fragment, type Mark, type Node as PMNode } from '@tiptap/pm/model'
import { noteTokenizer } from './reader'

type NodeRule = (state: NoteState, node: PMNode, parent: PMNode, index: number) => void

// The serializer state's working members that its type declarations leave out.
interface StateInternals {
  marks: MarkdownSerializer['marks']
  out: string
  delim: string
  closed: PMNode | null
  atBlockStart: boolean
  inTightList: boolean
  flushClose(size?: number): void
  atBlank(): boolean
}

type StateCtor = new (
  nodes: Record<string, NodeRule>,
  marks: MarkdownSerializer['marks'],
  options: MarkdownSerializer['options'] & { tightLists?: boolean },
) => MarkdownSerializerState & StateInternals

const BaseState = MarkdownSerializerState as unknown as StateCtor
const mdUtils = noteTokenizer.utils as typeof noteTokenizer.utils & { isPunctCharCode?: (code: number) => boolean }

const AUTOLINK_RE = /^[A-Za-z][A-Za-z0-9+.-]{1,31}:[^<>\u0000-\u0020]*$/
const EMAIL_RE =
  /^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$/
const BARE_TARGET_RE = /^https?:\/\/[^\s<>*_~[\]\\&`]*[A-Za-z0-9/]$/
const BARE_FOLLOW_RE = /^[.,;:!?]*$/
const LINKIFY_SCHEMES = new Set(['http:', 'https:', 'mailto:'])
/** Text without this cannot hold an address linkify would find (it knows no other schemes). */
const ADDRESS_HINT_RE = /https?:\/\/|mailto:/i
const BLANK_TEXT_RE = /^[ \t\n]*$/
// "<" that markdown-it could read as the start of an autolink.
const AUTOLINK_OPEN_RE = /<(?=[A-Za-z][A-Za-z0-9+.-]{1,31}:|[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@)/g
const ENTITY_RE = /&(?=#?[A-Za-z0-9]+;)/g
const SCHEME_HINT_RE = /[A-Za-z0-9+.-]:\/\/|mailto:/i

// ---- Small predicates ---------------------------------------------------------------------------

/** True when the inline node writes nothing visible (white space or a hard break). */
const isBlankInline = (node: PMNode) =>
  node.type.name === 'hardBreak' || (node.isText && BLANK_TEXT_RE.test(node.text ?? ''))

/** A paragraph (or other text block) with nothing but blanks and hard breaks in it. */
function isBlankTextblock(node: PMNode): boolean {
  if (!node.isTextblock) return false
  for (let i = 0; i < node.childCount; i++) if (!isBlankInline(node.child(i))) return false
  return true
}

/** `s` without the blanks and tabs at its end (a loop: a regular expression would retry at every blank). */
function trimBlanksEnd(s: string): string {
  let end = s.length
  while (end > 0 && (s.charCodeAt(end - 1) === 32 || s.charCodeAt(end - 1) === 9)) end--
  return end === s.length ? s : s.slice(0, end)
}

/** `s` without white space (blanks, tabs, newlines) at its end. */
function trimSpaceEnd(s: string): string {
  let end = s.length
  while (end > 0) {
    const c = s.charCodeAt(end - 1)
    if (c !== 32 && c !== 9 && c !== 10) break
    end--
  }
  return end === s.length ? s : s.slice(0, end)
}

const isPlainText = (node: PMNode | null | undefined) => !!node && node.isText && node.marks.length === 0

/** The non-blank characters at the start of `text`. */
const leadingRun = (text: string) => /^[^\s]*/.exec(text)![0]

// ---- Links --------------------------------------------------------------------------------------

type LinkForm = 'bare' | 'autolink' | 'inline'

const linkifyAnswers = new Map<string, boolean>()

/** True when linkify finds `target`, and only it, at the start of `target + run`. */
function linkifyFindsExactly(target: string, run: string): boolean {
  const text = target + run
  let answer = linkifyAnswers.get(text)
  if (answer === undefined) {
    const matches = noteTokenizer.linkify.match(text)
    answer = !!matches && matches.length === 1 && matches[0].index === 0 && matches[0].lastIndex === target.length && matches[0].url === target
    if (linkifyAnswers.size >= 512) linkifyAnswers.clear()
    linkifyAnswers.set(text, answer)
  }
  return answer
}

/**
 * A link may stand bare (as its address alone) when plain text ending in white space, a hard break
 * or nothing comes before it, and nothing, a hard break, or plain text beginning with sentence
 * punctuation and then white space comes after it.
 */
function bareContextRun(parent: PMNode, index: number): string | null {
  const prev = index > 0 ? parent.child(index - 1) : null
  if (prev && prev.type.name !== 'hardBreak' && !(isPlainText(prev) && /\s$/.test(prev.text ?? ''))) return null
  const next = index + 1 < parent.childCount ? parent.child(index + 1) : null
  if (!next || next.type.name === 'hardBreak') return ''
  if (!isPlainText(next)) return null
  const text = next.text ?? ''
  const run = leadingRun(text)
  if (!BARE_FOLLOW_RE.test(run)) return null
  // The run must end in white space, a line break or the end of the block, or linkify could read on.
  const after = index + 2 < parent.childCount ? parent.child(index + 2) : null
  if (run.length === text.length && after && after.type.name !== 'hardBreak') return null
  return run
}

function linkForm(mark: Mark, parent: PMNode, index: number): LinkForm {
  const href = String(mark.attrs.href ?? '')
  const node = parent.child(index)
  if (mark.attrs.title || !node.isText) return 'inline'
  const text = node.text ?? ''
  const continues = index + 1 < parent.childCount && mark.isInSet(parent.child(index + 1).marks)
  if (continues) return 'inline'
  if (text === href && node.marks.length === 1 && BARE_TARGET_RE.test(href)) {
    const run = bareContextRun(parent, index)
    if (run !== null && linkifyFindsExactly(href, run)) return 'bare'
  }
  if (node.marks[node.marks.length - 1] === mark && AUTOLINK_RE.test(href)) {
    if (text === href) return 'autolink'
    if (href.slice(0, 7).toLowerCase() === 'mailto:' && href.slice(7) === text && EMAIL_RE.test(text)) return 'autolink'
  }
  return 'inline'
}

function linkDestination(href: string): string {
  const target = href.replace(/\n/g, '%0A').replace(/\r/g, '%0D')
  if (target === '' || /[\s()<>]/.test(target)) return `<${target.replace(/[<>\\]/g, '\\$&')}>`
  // The ")" after the target counts as the punctuation after a final backslash.
  return target.replace(/\\(?=[!-/:-@[-`{-~]|$)/g, '\\\\')
}

const linkTitle = (title: unknown) =>
  typeof title === 'string' && title !== '' ? ` "${title.replace(/["\\]/g, '\\$&')}"` : ''

// ---- Escaping -----------------------------------------------------------------------------------

const WORD_CHAR_RE = /[\p{L}\p{N}]/u
const ESCAPED_RE = /[`*\\~[\]_]/

/**
 * prosemirror-markdown's standard escaping, except that "_" stays bare only between two letters or
 * digits (its rule also spared "_" next to another "_", which then read back as emphasis), and a "+"
 * list marker followed by a tab counts too.
 */
function standardEscape(line: string, startOfLine: boolean): string {
  let s = !ESCAPED_RE.test(line) ? line : line.replace(/[`*\\~[\]_]/g, (m, i: number) =>
    m === '_' && i > 0 && i + 1 < line.length && WORD_CHAR_RE.test(line[i - 1]) && WORD_CHAR_RE.test(line[i + 1]) ? m : `\\${m}`,
  )
  if (startOfLine) {
    s = s
      .replace(/^(\+[ \t]|[-*>])/, '\\$&')
      .replace(/^(\s*)(#{1,6})(\s|$)/, '$1\\$2$3')
      .replace(/^(\s*\d+)\.(?=\s)/, '$1\\.')
  }
  return s
}

/**
 * Escapes a line of text: standard escaping, then entities, autolink openers, addresses the reader
 * would link (only `inLink` false: the reader makes no link inside a link's text), and what only
 * means something at the start of a line (ordered-list markers, a lone "+", leading blanks and tabs
 * written as character references, and with `underline` a line of "=" that would underline the line
 * before it).
 */
function escapeLine(line: string, startOfLine: boolean, underline = false, inLink = false): string {
  let s = standardEscape(line, startOfLine)
  if (s.includes('&')) s = s.replace(ENTITY_RE, '\\&')
  if (s.includes('<')) s = s.replace(AUTOLINK_OPEN_RE, '\\<')
  if (!inLink && s.includes(':') && SCHEME_HINT_RE.test(s)) s = neutralizeSchemes(s)
  if (startOfLine) {
    s = s
      .replace(/^(\d+)\)(?=[ \t]|$)/, '$1\\)')
      .replace(/^(\d+)\.$/, '$1\\.')
      .replace(/^\+$/, '\\+')
    if (underline && /^=+$/.test(s)) s = `\\${s}`
    const lead = /^[ \t]+/.exec(s)
    if (lead) s = lead[0].replace(/ /g, '&#32;').replace(/\t/g, '&#9;') + s.slice(lead[0].length)
  }
  return s
}

/**
 * Plain text must not turn into a link when read back: where markdown-it would find an address
 * (after "://", or an e-mail address after "mailto:") that is not a link in the document, the colon
 * is written escaped.
 */
function neutralizeSchemes(s: string): string {
  let out = ''
  let from = 0
  const linkify = noteTokenizer.linkify
  for (let at = s.indexOf(':'); at !== -1; at = s.indexOf(':', at + 1)) {
    let start = at
    while (start > 0 && at - start < 10 && /[A-Za-z0-9+.-]/.test(s[start - 1])) start--
    if (start === at || !/[A-Za-z]/.test(s[start])) continue
    let hit = false
    if (s.startsWith('//', at + 1)) hit = !!linkify.matchAtStart(s.slice(start))
    else if (at - start >= 6 && s.slice(at - 6, at).toLowerCase() === 'mailto') {
      // The reader's text ends at the next escape; linkify looks at that stretch.
      const end = s.indexOf('\\', at)
      hit = !!linkify.matchAtStart(s.slice(at - 6, end === -1 ? s.length : end))
    }
    if (!hit) continue
    out += `${s.slice(from, at)}\\:`
    from = at + 1
  }
  return from === 0 ? s : out + s.slice(from)
}

// ---- Emphasis delimiters ------------------------------------------------------------------------
//
// While a text block is written, each bold, italic and strike-through delimiter is written as a
// placeholder. Once the block is done, every delimiter run is checked the way markdown-it reads it
// (a run opens only when left-flanking, closes only when right-flanking). When a mark would not
// read back, the block is written again without it; otherwise the placeholders become delimiters.

const SENTINEL_OPEN = '\uE000'
const SENTINEL_CLOSE = '\uE001'
const SENTINEL_RE = /\uE000(\d+)\uE001/g

interface Delimiter {
  mark: string
  text: string
  opens: boolean
  /** The index of the node at which the delimiter stands (a closing one: the first node after). */
  index: number
  pair: number
}

function codePointBefore(s: string, at: number): number {
  if (at <= 0) return 0x20
  const low = s.charCodeAt(at - 1)
  if (low >= 0xdc00 && low <= 0xdfff && at >= 2) {
    const high = s.charCodeAt(at - 2)
    if (high >= 0xd800 && high <= 0xdbff) return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00)
  }
  return low
}

const codePointAt = (s: string, at: number): number => (at >= s.length ? 0x20 : (s.codePointAt(at) ?? 0x20))

const isPunct = (code: number) =>
  mdUtils.isMdAsciiPunct(code) || (mdUtils.isPunctCharCode ? mdUtils.isPunctCharCode(code) : mdUtils.isPunctChar(String.fromCodePoint(code)))

/** Splits written text into literal pieces and delimiter references. */
function delimiterPieces(segment: string): (string | number)[] {
  const pieces: (string | number)[] = []
  let last = 0
  for (const m of segment.matchAll(SENTINEL_RE)) {
    if (m.index! > last) pieces.push(segment.slice(last, m.index))
    pieces.push(Number(m[1]))
    last = m.index! + m[0].length
  }
  if (last < segment.length) pieces.push(segment.slice(last))
  return pieces
}

/**
 * The first delimiter that markdown-it would not read as the opening or closing it stands for, and
 * the first that stands in a run whose reading depends on more than flanking (several marks in one
 * run, or a run that can both open and close).
 */
function checkDelimiters(pieces: (string | number)[], delimiters: Delimiter[]): { failing: Delimiter | null; risky: Delimiter | null } {
  let risky: Delimiter | null = null
  const charOf = (p: number) => delimiters[p].text[0]
  for (let i = 0; i < pieces.length; i++) {
    const id = pieces[i]
    if (typeof id !== 'number') continue
    const marker = charOf(id)
    // The run: neighbouring delimiters of the same character.
    let a = i
    let b = i
    while (a > 0 && typeof pieces[a - 1] === 'number' && charOf(pieces[a - 1] as number) === marker) a--
    while (b + 1 < pieces.length && typeof pieces[b + 1] === 'number' && charOf(pieces[b + 1] as number) === marker) b++
    const prev = a > 0 ? pieces[a - 1] : null
    const next = b + 1 < pieces.length ? pieces[b + 1] : null
    const before = prev === null ? 0x20 : typeof prev === 'number' ? charOf(prev).charCodeAt(0) : codePointBefore(prev, prev.length)
    const after = next === null ? 0x20 : typeof next === 'number' ? charOf(next).charCodeAt(0) : codePointAt(next, 0)
    const beforePunct = isPunct(before)
    const afterPunct = isPunct(after)
    const beforeSpace = mdUtils.isWhiteSpace(before)
    const afterSpace = mdUtils.isWhiteSpace(after)
    const leftFlanking = !afterSpace && (!afterPunct || beforeSpace || beforePunct)
    const rightFlanking = !beforeSpace && (!beforePunct || afterSpace || afterPunct)
    const d = delimiters[id]
    if (d.opens ? !leftFlanking : !rightFlanking) return { failing: d, risky }
    if (!risky && (a !== b || (leftFlanking && rightFlanking))) risky = d
  }
  return { failing: null, risky }
}

const EMPHASIS_TOKENS: Record<string, string> = { italic: 'em_open', bold: 'strong_open', strike: 's_open' }

/** Whether markdown-it reads as many bold, italic and strike-through spans as were written. */
function emphasisReadsBack(written: string, delimiters: Delimiter[]): boolean {
  const want: Record<string, number> = {}
  for (const d of delimiters) if (d.opens) want[EMPHASIS_TOKENS[d.mark]] = (want[EMPHASIS_TOKENS[d.mark]] ?? 0) + 1
  const got: Record<string, number> = {}
  const walk = (tokens: { type: string; children: unknown }[] | null | undefined) => {
    for (const t of tokens ?? []) {
      if (t.type in got || Object.values(EMPHASIS_TOKENS).includes(t.type)) got[t.type] = (got[t.type] ?? 0) + 1
      walk(t.children as never)
    }
  }
  walk(noteTokenizer.parseInline(written, {}) as never)
  return Object.values(EMPHASIS_TOKENS).every((type) => (want[type] ?? 0) === (got[type] ?? 0))
}

/** The text block without the mark that a failing delimiter belongs to. */
function withoutMark(block: PMNode, failing: Delimiter, delimiters: Delimiter[]): PMNode {
  const open = failing.opens ? failing : failing.pair >= 0 ? delimiters[failing.pair] : null
  const close = failing.opens ? (failing.pair >= 0 ? delimiters[failing.pair] : null) : failing
  const from = open ? open.index : 0
  const to = close ? close.index : block.childCount
  const children: PMNode[] = []
  block.forEach((child, _, i) => {
    const type = child.type.schema.marks[failing.mark]
    children.push(i >= from && i < to && type ? child.mark(type.removeFromSet(child.marks)) : child)
  })
  return block.copy(Fragment.fromArray(children))
}

// ---- The serializer state -----------------------------------------------------------------------

class NoteState extends BaseState {
  /** Text is written as is (inside a link written bare or as an autolink). */
  rawText = false
  /** Whether the text node being written is followed by more visible inline content in its block. */
  followed = true
  /** Index of the last child of the current text block that writes something visible. */
  lastVisible = -1
  /** Nothing of the current text block has been written yet. */
  blockFresh = false
  /** Length of `out` that a text block being written must leave as it is. */
  protectedLength = 0
  /** Output already set aside (see `render`); `out` holds only what follows. */
  done: string[] = []
  /** Emphasis delimiters of the text block being written (null: written directly). */
  delimiters: Delimiter[] | null = null
  openDelimiter = new Map<string, number>()
  linkForms: LinkForm[] = []

  /** Writes code lines as they are (their trailing blanks too). */
  code(text: string): void {
    this.writeLines(text.split('\n'), (line) => line, false)
  }

  /** Removes the blanks at the end of the current line (no line but a code line keeps them). */
  endLine(): void {
    const c = this.out.charCodeAt(this.out.length - 1)
    if (c !== 32 && c !== 9) return
    const trimmed = trimBlanksEnd(this.out)
    // Never into what came before the text block being written (it is kept for a second pass).
    this.out = trimmed.length >= this.protectedLength ? trimmed : this.out.slice(0, this.protectedLength)
  }

  override flushClose(size = 2): void {
    if (this.closed) this.endLine()
    super.flushClose(size)
  }

  /**
   * Before each block, all but the last few characters of the output are set aside, so that the
   * serializer's looks at the end of the output stay cheap however long the note is.
   */
  override render(node: PMNode, parent: PMNode, index: number): void {
    if (node.isBlock && this.out.length > 1024) {
      const keep = this.out.length - 64
      this.done.push(this.out.slice(0, keep))
      this.out = this.out.slice(keep)
    }
    super.render(node, parent, index)
  }

  /** Everything written. */
  output(): string {
    return this.done.length ? this.done.join('') + this.out : this.out
  }

  /** Back to an empty output, ready for another block. */
  reset(): void {
    this.out = ''
    this.delim = ''
    this.closed = null
    this.atBlockStart = false
    this.inTightList = false
    this.rawText = false
    this.followed = true
    this.lastVisible = -1
    this.blockFresh = false
    this.protectedLength = 0
    this.done = []
    this.delimiters = null
    this.openDelimiter.clear()
    this.linkForms.length = 0
  }

  /** A bold, italic or strike-through delimiter (a placeholder while a block is checked). */
  delimiter(mark: string, text: string, opens: boolean, index: number): string {
    if (!this.delimiters) return text
    const id = this.delimiters.length
    let pair = -1
    if (opens) this.openDelimiter.set(mark, id)
    else {
      pair = this.openDelimiter.get(mark) ?? -1
      this.openDelimiter.delete(mark)
      if (pair >= 0) this.delimiters[pair].pair = id
    }
    this.delimiters.push({ mark, text, opens, index, pair })
    return `${SENTINEL_OPEN}${id}${SENTINEL_CLOSE}`
  }

  /** Writes the inline content of a text block. */
  renderTextblock(node: PMNode): void {
    // The blank lines before the block come first, so that a second pass starts after them.
    this.flushClose()
    const out = this.out
    const closed = this.closed
    this.protectedLength = out.length
    let current = node
    for (;;) {
      let emphasis = false
      let sentinel = false
      current.forEach((child) => {
        if (!emphasis && child.marks.some(isEmphasis)) emphasis = true
        if (!sentinel && child.text?.includes(SENTINEL_OPEN)) sentinel = true
      })
      const checked = emphasis && !sentinel
      const delimiters: Delimiter[] = []
      this.delimiters = checked ? delimiters : null
      this.openDelimiter.clear()
      this.blockFresh = true
      this.lastVisible = -1
      current.forEach((child, _, i) => {
        if (!isBlankInline(child)) this.lastVisible = i
      })
      this.renderInline(current)
      this.delimiters = null
      this.protectedLength = 0
      if (!delimiters.length) return
      const pieces = delimiterPieces(this.out.slice(out.length))
      let { failing, risky } = checkDelimiters(pieces, delimiters)
      if (!failing) {
        const written = pieces.map((p) => (typeof p === 'number' ? delimiters[p].text : p)).join('')
        if (!risky || emphasisReadsBack(written, delimiters)) {
          this.out = out + written
          return
        }
        failing = risky
      }
      this.out = out
      this.closed = closed
      current = prepareTextblock(withoutMark(current, failing, delimiters))
    }
  }

  /**
   * prosemirror-markdown's inline rendering, less its white-space handling (done on the document
   * beforehand) and with its reordering of mixable marks kept to the node's own marks: it could
   * pull an inline-code mark in among them and open the code span twice.
   */
  override renderInline(parent: PMNode, fromBlockStart = true): void {
    this.atBlockStart = fromBlockStart
    const active: Mark[] = []
    const mixable = (mark: Mark) => !!this.marks[mark.type.name]?.mixable
    const progress = (node: PMNode | null, index: number) => {
      let marks: readonly Mark[] = node ? node.marks : []
      // A hard break keeps only the marks that go on past it.
      if (node && node.type.name === 'hardBreak') {
        marks = marks.filter((m) => {
          if (index + 1 === parent.childCount) return false
          const next = parent.child(index + 1)
          return m.isInSet(next.marks) && (!next.isText || /\S/.test(next.text!))
        })
      }
      const inner = marks.length ? marks[marks.length - 1] : null
      const noEsc = !!inner && this.marks[inner.type.name]?.escape === false
      const len = marks.length - (noEsc ? 1 : 0)
      outer: for (let i = 0; i < len; i++) {
        const mark = marks[i]
        if (!mixable(mark)) break
        for (let j = 0; j < active.length && j < len; j++) {
          const other = active[j]
          if (!mixable(other)) break
          if (mark.eq(other)) {
            if (i > j) marks = marks.slice(0, j).concat(mark).concat(marks.slice(j, i)).concat(marks.slice(i + 1, len))
            else if (j > i) marks = marks.slice(0, i).concat(marks.slice(i + 1, j + 1)).concat(mark).concat(marks.slice(j + 1, len))
            continue outer
          }
        }
      }
      let keep = 0
      while (keep < Math.min(active.length, len) && marks[keep].eq(active[keep])) ++keep
      if (node || index === parent.childCount) {
        while (keep < active.length) this.text(this.markString(active.pop()!, false, parent, index), false)
      }
      if (!node) return
      while (active.length < len) {
        const add = marks[active.length]
        active.push(add)
        this.text(this.markString(add, true, parent, index), false)
      }
      if (noEsc && node.isText) {
        this.text(this.markString(inner!, true, parent, index) + node.text + this.markString(inner!, false, parent, index + 1), false)
      } else this.render(node, parent, index)
      this.atBlockStart = false
    }
    parent.forEach((child, _, i) => progress(child, i))
    progress(null, parent.childCount)
    this.atBlockStart = false
  }

  override text(text: string, escape = true): void {
    if (!escape) {
      this.writeLines(text.includes('\n') ? text.split('\n') : [text], (line) => line)
      return
    }
    let body = this.followed ? text : trimSpaceEnd(text)
    // Blank lines cannot open a block or follow a line break: drop them there.
    const multiline = body.includes('\n')
    if (multiline && (this.blockFresh || this.atBlank() || this.out.endsWith('\\\n'))) body = body.replace(/^(?:[ \t]*\n)+/, '')
    const lines = multiline ? body.split('\n') : [body]
    const followed = this.followed
    for (let i = 0; i < lines.length; i++) {
      if (i < lines.length - 1 || !followed) lines[i] = trimBlanksEnd(lines[i])
    }
    const firstLineOfBlock = this.blockFresh
    const firstAtStart = firstLineOfBlock || this.atBlank()
    // The text of a link written "[text](target)" (bare and autolinks are written raw).
    const inLink = this.linkForms.length > 0
    let i = 0
    this.writeLines(lines, (line) => {
      const n = i++
      if (this.rawText) return line
      // A whole line of "=" under another line of the block would underline it.
      const underline = !(n === 0 && firstLineOfBlock) && (n < lines.length - 1 || !followed)
      return escapeLine(line, n === 0 ? firstAtStart : true, underline, inLink)
    })
  }

  /**
   * Writes lines with the block's prefix; empty lines get the prefix without its trailing blanks,
   * and lines other than code lose their trailing blanks.
   */
  private writeLines(lines: string[], render: (line: string) => string, trim = true): void {
    for (let i = 0; i < lines.length; i++) {
      const content = render(lines[i])
      if (content !== '') this.blockFresh = false
      // An empty last line writes nothing: whatever follows on it gets the full prefix.
      if (content === '' && i === lines.length - 1) break
      if (content === '' && this.delim && this.atBlank()) {
        this.flushClose()
        this.out += this.delim.replace(/\s+$/, '')
      } else {
        this.write()
        if (content.startsWith('[') && /(^|[^\\])!$/.test(this.out.slice(-2))) this.out = `${this.out.slice(0, -1)}\\!`
        this.out += content
      }
      if (i !== lines.length - 1) {
        if (trim) this.endLine()
        this.out += '\n'
      }
    }
  }
}

// ---- Preparation --------------------------------------------------------------------------------

/** Addresses in plain text get the link mark the reader will give them. */
function linkifyText(node: PMNode): PMNode[] | null {
  const text = node.text ?? ''
  const schema = node.type.schema
  const link = schema.marks.link
  if (!link || !ADDRESS_HINT_RE.test(text) || node.marks.some((m) => m.type === link || m.type.spec.code)) return null
  const matches = noteTokenizer.linkify.match(text)
  if (!matches) return null
  const out: PMNode[] = []
  let from = 0
  for (const m of matches) {
    if (m.index < from || !LINKIFY_SCHEMES.has(m.schema.toLowerCase()) || m.text !== m.url || !AUTOLINK_RE.test(m.url)) continue
    if (m.index > from) out.push(schema.text(text.slice(from, m.index), node.marks))
    out.push(schema.text(m.url, link.create({ href: m.url }).addToSet(node.marks)))
    from = m.lastIndex
  }
  if (!out.length) return null
  if (from < text.length) out.push(schema.text(text.slice(from), node.marks))
  return out
}

const EMPHASIS = new Set(['bold', 'italic', 'strike'])
const EDGE_SPACE_RE = /^\s+|\s+$/

const isEmphasis = (mark: Mark) => EMPHASIS.has(mark.type.name)

/**
 * Bold, italic and strike-through must not begin or end with white space (the delimiter would not
 * open or close there): the white space at the edges of each span moves outside it. Code keeps its
 * spaces.
 */
function expelSpaces(children: PMNode[]): PMNode[] {
  const out = children.slice()
  const spaceAt = (node: PMNode, atEnd: boolean) =>
    node.type.name === 'hardBreak' || (node.isText && !node.marks.some((m) => m.type.spec.code) && (atEnd ? /\s$/ : /^\s/).test(node.text!))
  for (let changed = true; changed; ) {
    changed = false
    for (let i = 0; i < out.length; i++) {
      const node = out[i]
      for (const mark of node.marks) {
        if (!isEmphasis(mark)) continue
        const startsSpan = i === 0 || !mark.isInSet(out[i - 1].marks)
        const endsSpan = i === out.length - 1 || !mark.isInSet(out[i + 1].marks)
        if (!(startsSpan && spaceAt(node, false)) && !(endsSpan && spaceAt(node, true))) continue
        const text = node.isText ? node.text! : ''
        const lead = node.isText && startsSpan ? /^\s*/.exec(text)![0] : ''
        const trail = node.isText && endsSpan && lead.length < text.length ? /\s*$/.exec(text)![0] : ''
        const middle = text.slice(lead.length, text.length - trail.length)
        const bare = mark.removeFromSet(node.marks)
        const parts: PMNode[] = []
        if (!node.isText || middle === '') parts.push(node.mark(bare))
        else {
          if (lead) parts.push(node.type.schema.text(lead, bare))
          parts.push(node.type.schema.text(middle, node.marks))
          if (trail) parts.push(node.type.schema.text(trail, bare))
        }
        out.splice(i, 1, ...parts)
        changed = true
        break
      }
    }
  }
  return out
}

function trimBlockEnd(children: PMNode[]): PMNode[] | null {
  let end = children.length
  while (end > 0 && isBlankInline(children[end - 1]) && !children[end - 1].marks.some((m) => m.type.spec.code)) end--
  const last = end > 0 ? children[end - 1] : null
  const text = last && last.isText && !last.marks.some((m) => m.type.spec.code) ? last.text! : null
  const cut = text !== null ? text.replace(/[ \t\n]+$/, '') : null
  if (end === children.length && (cut === null || cut === text)) return null
  const out = children.slice(0, end)
  if (cut !== null && cut !== text) out[end - 1] = last!.type.schema.text(cut, last!.marks)
  return out
}

/** A link over nothing but white space has nothing to click and no Markdown form: it goes. */
function dropBlankLinks(children: PMNode[]): PMNode[] | null {
  let result: PMNode[] | null = null
  for (let i = 0; i < children.length; ) {
    const link = children[i].marks.find((m) => m.type.name === 'link')
    let end = i + 1
    if (!link) {
      i = end
      continue
    }
    while (end < children.length && link.isInSet(children[end].marks)) end++
    let blank = true
    for (let k = i; k < end && blank; k++) blank = isBlankInline(children[k])
    if (blank) {
      result ??= children.slice()
      for (let k = i; k < end; k++) result[k] = children[k].mark(link.removeFromSet(children[k].marks))
    }
    i = end
  }
  return result
}

/** Whether anything in the block needs the preparation below (most blocks do not). */
function needsPreparing(block: PMNode): boolean {
  const heading = block.type.name === 'heading'
  const count = block.childCount
  for (let i = 0; i < count; i++) {
    const child = block.child(i)
    const marks = child.marks
    if (child.type.name === 'hardBreak') {
      if (heading || i === count - 1 || marks.length) return true
      continue
    }
    const text = child.text ?? ''
    const code = marks.some((m) => m.type.spec.code)
    if (text.includes('\n') && (heading || code || /\n[ \t]*\n/.test(text))) return true
    if (!code && ADDRESS_HINT_RE.test(text) && !marks.some((m) => m.type.name === 'link')) return true
    if (marks.length && (EDGE_SPACE_RE.test(text) || BLANK_TEXT_RE.test(text))) return true
    if (i === count - 1 && !code && /[ \t\n]$/.test(text)) return true
  }
  return false
}

function prepareTextblock(block: PMNode): PMNode {
  if (!needsPreparing(block)) return block
  const heading = block.type.name === 'heading'
  let changed = false
  let children: PMNode[] = []
  block.forEach((child) => {
    let node = child
    if (heading && node.type.name === 'hardBreak') {
      node = block.type.schema.text(' ', node.marks)
      changed = true
    } else if (heading && node.isText && node.text!.includes('\n')) {
      node = block.type.schema.text(node.text!.replace(/\n/g, ' '), node.marks)
      changed = true
    }
    const linked = node.isText ? linkifyText(node) : null
    if (linked) {
      children.push(...linked)
      changed = true
    } else children.push(node)
  })
  if (children.some((c) => c.marks.some(isEmphasis) && (c.type.name === 'hardBreak' || (c.isText && EDGE_SPACE_RE.test(c.text!))))) {
    children = expelSpaces(children)
    changed = true
  }
  // White space at the end of a block is not kept: it goes before anything is laid out around it.
  const trimmed = trimBlockEnd(children)
  if (trimmed) {
    children = trimmed
    changed = true
  }
  const unlinked = dropBlankLinks(children)
  if (unlinked) {
    children = unlinked
    changed = true
  }
  let content = changed ? Fragment.fromArray(children) : block.content
  // A blank line would end the paragraph, and code spans hold one line: within a block, lines
  // follow each other directly, and code turns its line breaks into blanks (as the reader does).
  if (block.textContent.includes('\n')) {
    const lines: PMNode[] = []
    let touched = false
    content.forEach((node) => {
      const text = node.text
      if (!node.isText || !text || !text.includes('\n')) return void lines.push(node)
      const next = node.marks.some((m) => m.type.spec.code) ? text.replace(/\n/g, ' ') : text.replace(/\n[ \t]*(?:\n[ \t]*)+/g, '\n')
      if (next !== text) touched = true
      lines.push(next === text ? node : node.type.schema.text(next, node.marks))
    })
    if (touched) {
      content = Fragment.fromArray(lines)
      changed = true
    }
  }
  return changed ? block.copy(content) : block
}

/** The document in the form that is written: the same text, in what Markdown can say. */
function prepare(node: PMNode): PMNode {
  if (node.type.spec.code) return node
  if (node.isTextblock) return prepareTextblock(node)
  if (node.isLeaf) return node
  let changed = false
  const children: PMNode[] = []
  node.forEach((child) => {
    const next = prepare(child)
    if (next !== child) changed = true
    children.push(next)
  })
  return changed ? node.copy(Fragment.fromArray(children)) : node
}

// ---- Nodes --------------------------------------------------------------------------------------

const LIST_FAMILY: Record<string, string> = { bulletList: 'bullet', taskList: 'bullet', orderedList: 'ordered' }

/** How many lists of the same family come directly before this one (blank paragraphs between do not count). */
function positionInRun(parent: PMNode, index: number): number {
  const family = LIST_FAMILY[parent.child(index).type.name]
  let count = 0
  for (let i = index - 1; i >= 0; i--) {
    const sibling = parent.child(i)
    if (sibling.type.name === 'paragraph' && isBlankTextblock(sibling)) continue
    if (LIST_FAMILY[sibling.type.name] !== family) break
    count++
  }
  return count
}

const isBlankParagraph = (node: PMNode) => node.type.name === 'paragraph' && isBlankTextblock(node)

/** Index of the first child of a list item that writes something (blank paragraphs write nothing). */
function firstWrittenChild(item: PMNode): number {
  let i = 0
  while (i < item.childCount && isBlankParagraph(item.child(i))) i++
  return i
}

/** An item whose marker line stays empty (no paragraph text follows the marker). */
function itemStartsBlank(item: PMNode): boolean {
  const first = firstWrittenChild(item)
  return first >= item.childCount || item.child(first).type.name !== 'paragraph'
}

/** Whether a list may start right under a paragraph line (CommonMark: a non-empty first item, numbered 1). */
function canInterrupt(list: PMNode): boolean {
  if (list.type.name === 'orderedList') {
    const start = Number(list.attrs.start)
    if (Number.isInteger(start) && start !== 1 && start >= 1) return false
  }
  return list.type.name === 'taskList' || !list.firstChild || !itemStartsBlank(list.firstChild)
}

/** The children of a list item; leading blank paragraphs have no Markdown form and are left out. */
function renderItem(state: NoteState, item: PMNode): void {
  const first = firstWrittenChild(item)
  if (first > 0 && first < item.childCount && item.child(first).type.name !== 'paragraph') {
    const next = item.child(first)
    // The next block starts on the line after the marker. A task item's marker line holds its box,
    // which reads as a paragraph line: only a list that may interrupt one follows directly.
    state.endLine()
    state.ensureNewLine()
    if (item.type.name === 'taskItem' && !(LIST_FAMILY[next.type.name] && canInterrupt(next))) {
      state.out += `${state.delim.replace(/\s+$/, '')}\n`
    }
  }
  item.forEach((child, _, i) => {
    if (i >= first) state.render(child, item, i)
  })
}

function renderList(state: NoteState, list: PMNode, delim: string, marker: (i: number) => string) {
  const closed = state.closed
  if (closed && LIST_FAMILY[closed.type.name] && LIST_FAMILY[closed.type.name] === LIST_FAMILY[list.type.name]) {
    // Adjacent lists of one family: exactly one blank line; their markers differ.
    state.flushClose(2)
  } else if (state.inTightList) {
    // Right under a paragraph line only a list that may interrupt a paragraph can follow.
    state.flushClose(closed && closed.type.name === 'paragraph' && !canInterrupt(list) ? 2 : 1)
  }
  const wasTight = state.inTightList
  state.inTightList = true
  list.forEach((item, _, i) => {
    if (i) state.flushClose(1)
    state.wrapBlock(delim, marker(i), list, () => state.render(item, list, i))
  })
  state.inTightList = wasTight
}

const nodes: Record<string, NodeRule> = {
  paragraph(state, node, parent) {
    if (isBlankTextblock(node)) {
      if (parent.type.name === 'doc') {
        // An empty line: one more blank line between the blocks around it.
        state.flushClose(2)
        state.out += '\n'
        state.closed = null
      }
      return
    }
    state.renderTextblock(node)
    state.closeBlock(node)
  },
  heading(state, node) {
    const level = Math.min(3, Math.max(1, Number(node.attrs.level) || 1))
    state.write(`${'#'.repeat(level)} `)
    const start = state.out.length
    state.renderTextblock(node)
    // A closing run of "#" would be read as the heading's end marks.
    const m = /(^|[ \t])(#+)[ \t]*$/.exec(state.out.slice(start))
    if (m) {
      const at = start + m.index + m[1].length
      state.out = `${state.out.slice(0, at)}\\${state.out.slice(at)}`
    }
    state.closeBlock(node)
  },
  blockquote(state, node) {
    state.wrapBlock('> ', null, node, () => state.renderContent(node))
  },
  codeBlock(state, node) {
    const code = node.textContent
    const runs = code.match(/`{3,}/g)
    const longest = runs ? Math.max(...runs.map((r) => r.length)) : 0
    const fence = longest ? '`'.repeat(longest + 1) : '```'
    const raw = typeof node.attrs.language === 'string' ? node.attrs.language.trim().split(/\s+/)[0] : ''
    const language = raw && !raw.includes('`') ? raw : ''
    state.write(`${fence}${language}\n`)
    state.code(code)
    // An empty last line of code still carries the prefix of a quote around it.
    if (state.atBlank() && state.delim) state.out += state.delim.replace(/\s+$/, '')
    state.out += '\n'
    state.write(fence)
    state.closeBlock(node)
  },
  horizontalRule(state, node) {
    state.write('---')
    state.closeBlock(node)
  },
  bulletList(state, node, parent, index) {
    const marker = positionInRun(parent, index) % 2 ? '* ' : '- '
    renderList(state, node, '  ', () => marker)
  },
  taskList(state, node, parent, index) {
    const marker = positionInRun(parent, index) % 2 ? '* ' : '- '
    renderList(state, node, '  ', (i) => `${marker}[${node.child(i).attrs.checked ? 'x' : ' '}] `)
  },
  orderedList(state, node, parent, index) {
    const given = Number(node.attrs.start)
    const start = Number.isInteger(given) && given >= 1 && given + node.childCount - 1 <= 999_999_999 ? given : 1
    const width = String(start + node.childCount - 1).length
    const close = positionInRun(parent, index) % 2 ? ')' : '.'
    renderList(state, node, ' '.repeat(width + 2), (i) => {
      const n = String(start + i)
      return `${' '.repeat(width - n.length)}${n}${close} `
    })
  },
  listItem(state, node) {
    renderItem(state, node)
  },
  taskItem(state, node) {
    renderItem(state, node)
  },
  hardBreak(state, _node, _parent, index) {
    // Hard breaks with nothing visible after them in their block are dropped.
    if (index < state.lastVisible) {
      state.write('\\\n')
      state.blockFresh = false
    }
  },
  text(state, node, _parent, index) {
    state.followed = index < state.lastVisible
    state.text(node.text ?? '', true)
    state.followed = true
  },
}

// ---- Marks --------------------------------------------------------------------------------------

function codeDelimiter(text: string, open: boolean): string {
  const runs = text.match(/`+/g)
  const ticks = '`'.repeat((runs ? Math.max(...runs.map((r) => r.length)) : 0) + 1)
  const pad = !/^ +$/.test(text) && (text.includes('`') || (text.startsWith(' ') && text.endsWith(' ')))
  if (!pad) return ticks
  return open ? `${ticks} ` : ` ${ticks}`
}

const emphasis = (name: string, text: string): MarkdownSerializer['marks'][string] => ({
  open: (state, _mark, _parent, index) => (state as NoteState).delimiter(name, text, true, index),
  close: (state, _mark, _parent, index) => (state as NoteState).delimiter(name, text, false, index),
  mixable: true,
})

const marks: MarkdownSerializer['marks'] = {
  italic: emphasis('italic', '*'),
  bold: emphasis('bold', '**'),
  strike: emphasis('strike', '~~'),
  code: {
    open: (_state, _mark, parent, index) => codeDelimiter(parent.child(index).text ?? '', true),
    close: (_state, _mark, parent, index) => codeDelimiter(parent.child(index - 1).text ?? '', false),
    escape: false,
  },
  link: {
    open(state, mark, parent, index) {
      const form = linkForm(mark, parent, index)
      const s = state as NoteState
      s.linkForms.push(form)
      s.rawText = form !== 'inline'
      return form === 'bare' ? '' : form === 'autolink' ? '<' : '['
    },
    close(state, mark) {
      const s = state as NoteState
      const form = s.linkForms.pop() ?? 'inline'
      s.rawText = false
      if (form === 'bare') return ''
      if (form === 'autolink') return '>'
      return `](${linkDestination(String(mark.attrs.href ?? ''))}${linkTitle(mark.attrs.title)})`
    },
    mixable: true,
  },
}

// ---- The serializer -----------------------------------------------------------------------------

/**
 * The Markdown of each top-level block, by node. Documents share their unchanged blocks from one
 * edit to the next, so a keystroke writes only the block it changed. A list's text also depends on
 * where it stands in a run of lists (its marker), hence two entries.
 */
let blockCache = new WeakMap<PMNode, [string | undefined, string | undefined]>()

/** Forgets what was written (benchmarks of writing from scratch). */
export function clearSerializerCache(): void {
  blockCache = new WeakMap()
}

class NoteMarkdownSerializer extends MarkdownSerializer {
  private state(): NoteState {
    return new NoteState(this.nodes as Record<string, NodeRule>, this.marks, { ...this.options, tightLists: true })
  }

  private spare: NoteState | null = null

  override serialize(content: PMNode): string {
    if (content.type !== content.type.schema.topNodeType) {
      const state = this.state()
      state.renderContent(prepare(content))
      state.endLine()
      return state.output()
    }
    // The top level, block by block: blocks apart by one blank line, and each empty paragraph one
    // more line (as the serializer's own closing of blocks does).
    const parts: string[] = []
    let closed = false
    content.forEach((block, _, index) => {
      if (block.type.name === 'paragraph' && isBlankTextblock(block)) {
        parts.push(closed ? '\n\n\n' : '\n')
        closed = false
        return
      }
      if (closed) parts.push('\n\n')
      parts.push(this.block(block, content, index))
      closed = true
    })
    return parts.join('')
  }

  private block(block: PMNode, doc: PMNode, index: number): string {
    const slot = LIST_FAMILY[block.type.name] ? positionInRun(doc, index) % 2 : 0
    let entry = blockCache.get(block)
    const cached = entry?.[slot]
    if (cached !== undefined) return cached
    const state = this.spare ?? this.state()
    this.spare = null
    state.reset()
    state.render(prepare(block), doc, index)
    state.endLine()
    let text = state.output()
    this.spare = state
    let end = text.length
    while (end > 0 && text.charCodeAt(end - 1) === 10) end--
    text = text.slice(0, end)
    if (!entry) blockCache.set(block, (entry = [undefined, undefined]))
    entry[slot] = text
    return text
  }
}

/** The note's Markdown writer. */
const noteMarkdownWriter: MarkdownSerializer = new NoteMarkdownSerializer(
  nodes as MarkdownSerializer['nodes'],
  marks,
  { hardBreakNodeName: 'hardBreak', strict: false },
)

/** A note document as the Markdown text that is stored. */
export function serializeNote(doc: PMNode): string {
  const out = noteMarkdownWriter.serialize(doc)
  let end = out.length
  while (end > 0 && out.charCodeAt(end - 1) === 10) end--
  const result = out.slice(0, end)
  return result.trim() === '' ? '' : result
}
