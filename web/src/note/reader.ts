// Markdown text → note document. markdown-it tokenizes (raw HTML off, tables off, links only for
// addresses with a scheme), a pass over its tokens adds what the note keeps beyond CommonMark (task
// lists, blank lines, soft breaks as line breaks, images as their source text, at most three heading
// levels), and prosemirror-markdown turns the tokens into nodes of the note schema.
import MarkdownIt from 'markdown-it'
import type { MarkdownIt as Tokenizer, StateCore, Token } from 'markdown-it'
import { MarkdownParser } from 'prosemirror-markdown'
import type { Node as PMNode } from '@tiptap/pm/model'
import type { JSONContent } from '@tiptap/core'
import { isSafeLinkTarget } from './links'
import { noteSchema } from './schema'

const TASK_MARKER_RE = /^\[([ xX])\](?:[ \t]+|$)/

function createTokenizer(): Tokenizer {
  const md = new MarkdownIt('default', { html: false, linkify: true, typographer: false })
  md.disable('table')
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: false, fuzzyIP: false })
  // Only addresses with a scheme of their own: no protocol-relative "//host" and no ftp.
  md.linkify.add('//', null)
  md.linkify.add('ftp:', null)
  // Targets and link texts stay exactly as typed; markdown-it's check of link targets stays in
  // force, and no data: target passes, not even an image's.
  md.normalizeLink = (url) => url
  md.normalizeLinkText = (text) => text
  const validate = md.validateLink.bind(md)
  md.validateLink = (url) => validate(url) && isSafeLinkTarget(url)
  md.core.ruler.push('qy_note', notePostPass)
  // Links are found only after a scheme: a note without one skips the search for them.
  const parse = md.parse.bind(md)
  md.parse = (src, env) => {
    md.options.linkify = LINK_SCHEME_RE.test(src)
    try {
      return parse(src, env)
    } finally {
      md.options.linkify = true
    }
  }
  return md
}

/** What every address the reader turns into a link contains. */
const LINK_SCHEME_RE = /https?:|mailto:/i

/** markdown-it as the note reads Markdown (also used by the writer to check bare links). */
export const noteTokenizer: Tokenizer = createTokenizer()

// ---- The post-pass ------------------------------------------------------------------------------

function notePostPass(state: StateCore): void {
  const tokens = state.tokens
  markTaskLists(tokens)
  state.tokens = keepBlankLines(tokens, state.src)
  for (const token of state.tokens) {
    if (token.type === 'inline' && token.children) token.children = plainInline(token.children)
    else if ((token.type === 'heading_open' || token.type === 'heading_close') && token.tag > 'h3') token.tag = 'h3'
  }
}

/** Index of the token that closes the one opened at `open` (same level, negative nesting). */
function closingIndex(tokens: Token[], open: number): number {
  const { level } = tokens[open]
  for (let i = open + 1; i < tokens.length; i++) {
    if (tokens[i].level === level && tokens[i].nesting === -1) return i
  }
  return tokens.length - 1
}

/** Number of leading characters the marker takes; null when the inline text does not start with it. */
function taskMarker(inline: Token | undefined): { length: number; checked: boolean } | null {
  if (!inline || inline.type !== 'inline') return null
  const m = TASK_MARKER_RE.exec(inline.content)
  if (!m) return null
  // The marker must also open the parsed text (a reference link "[x]" would not).
  const first = inline.children?.[0]
  if (!first || first.type !== 'text' || !first.content.startsWith(m[0].replace(/[ \t]+$/, ''))) return null
  return { length: m[0].length, checked: m[1] !== ' ' }
}

function stripLeading(inline: Token, length: number): void {
  const children = inline.children ?? []
  let rest = length
  while (rest > 0 && children.length && children[0].type === 'text') {
    const text = children[0].content
    if (text.length > rest) {
      children[0].content = text.slice(rest)
      rest = 0
    } else {
      rest -= text.length
      children.shift()
    }
  }
  // The marker alone on its line: the text starts on the next one.
  if (children.length && children[0].type === 'softbreak') children.shift()
}

/** A bullet list whose every direct item begins with "[ ]", "[x]" or "[X]" becomes a task list. */
function markTaskLists(tokens: Token[]): void {
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== 'bullet_list_open') continue
    const close = closingIndex(tokens, i)
    const itemLevel = tokens[i].level + 1
    const items: { open: number; close: number; inline: Token; marker: { length: number; checked: boolean } }[] = []
    let allTasks = true
    for (let j = i + 1; j < close && allTasks; j++) {
      const tok = tokens[j]
      if (tok.type !== 'list_item_open' || tok.level !== itemLevel) continue
      const itemClose = closingIndex(tokens, j)
      const para = tokens[j + 1]
      const inline = tokens[j + 2]
      const marker = para?.type === 'paragraph_open' ? taskMarker(inline) : null
      if (!marker) allTasks = false
      else items.push({ open: j, close: itemClose, inline, marker })
      j = itemClose
    }
    if (!allTasks || items.length === 0) continue
    tokens[i].type = 'task_list_open'
    tokens[close].type = 'task_list_close'
    for (const item of items) {
      tokens[item.open].type = 'task_item_open'
      tokens[item.open].meta = { checked: item.marker.checked }
      tokens[item.close].type = 'task_item_close'
      stripLeading(item.inline, item.marker.length)
    }
  }
}

function emptyParagraph(state: Token, line: number): Token[] {
  const Ctor = state.constructor as new (type: string, tag: string, nesting: -1 | 0 | 1) => Token
  const open = new Ctor('paragraph_open', 'p', 1)
  const inline = new Ctor('inline', '', 0)
  const close = new Ctor('paragraph_close', 'p', -1)
  open.block = close.block = inline.block = true
  open.map = [line, line]
  inline.children = []
  inline.content = ''
  return [open, inline, close]
}

/**
 * One blank line separates blocks; each further blank line between two top-level blocks, and every
 * blank line before the first, becomes an empty paragraph.
 */
function keepBlankLines(tokens: Token[], src: string): Token[] {
  let lines: string[] | null = null
  const isBlank = (line: number) => {
    lines ??= src.split('\n')
    return (lines[line] ?? '').trim() === ''
  }
  // A new list only once a paragraph goes in (most notes need none).
  let out: Token[] | null = null
  let prevEnd: number | null = null
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]
    if (token.level === 0 && token.nesting !== -1 && token.map) {
      const [start, end] = token.map
      const count = prevEnd === null ? start : start - prevEnd - 1
      if (count > 0) out ??= tokens.slice(0, i)
      for (let k = 0; k < count; k++) out!.push(...emptyParagraph(token, start))
      let last = end
      while (last > start + 1 && isBlank(last - 1)) last--
      prevEnd = last
    }
    out?.push(token)
  }
  return out ?? tokens
}

/** Images become their Markdown source as text; soft line breaks become newline characters. */
function plainInline(children: Token[]): Token[] {
  if (!children.some((tok) => tok.type === 'softbreak' || tok.type === 'image')) return children
  const out: Token[] = []
  const Ctor = (children[0]?.constructor ?? Object) as new (type: string, tag: string, nesting: -1 | 0 | 1) => Token
  const pushText = (text: string, like: Token) => {
    const last = out[out.length - 1]
    if (last && last.type === 'text') {
      last.content += text
      return
    }
    const token = new Ctor('text', '', 0)
    token.content = text
    token.level = like.level
    out.push(token)
  }
  for (const tok of children) {
    if (tok.type === 'softbreak') pushText('\n', tok)
    else if (tok.type === 'image') {
      const title = tok.attrGet('title')
      pushText(`![${tok.content}](${tok.attrGet('src') ?? ''}${title ? ` "${title}"` : ''})`, tok)
    } else if (tok.type === 'text') pushText(tok.content, tok)
    else out.push(tok)
  }
  return out
}

// ---- Tokens to nodes ----------------------------------------------------------------------------

const firstWord = (info: string): string | null => info.trim().split(/\s+/)[0] || null

/** The note's Markdown reader. */
export const noteMarkdownReader: MarkdownParser = new MarkdownParser(noteSchema, noteTokenizer, {
  blockquote: { block: 'blockquote' },
  paragraph: { block: 'paragraph' },
  list_item: { block: 'listItem' },
  bullet_list: { block: 'bulletList' },
  ordered_list: {
    block: 'orderedList',
    getAttrs: (tok) => ({ start: Number.parseInt(tok.attrGet('start') ?? '', 10) || 1 }),
  },
  task_list: { block: 'taskList' },
  task_item: { block: 'taskItem', getAttrs: (tok) => ({ checked: Boolean(tok.meta?.checked) }) },
  heading: { block: 'heading', getAttrs: (tok) => ({ level: Math.min(3, Number(tok.tag.slice(1)) || 1) }) },
  code_block: { block: 'codeBlock', noCloseToken: true },
  fence: { block: 'codeBlock', getAttrs: (tok) => ({ language: firstWord(tok.info) }), noCloseToken: true },
  hr: { node: 'horizontalRule' },
  hardbreak: { node: 'hardBreak' },
  em: { mark: 'italic' },
  strong: { mark: 'bold' },
  s: { mark: 'strike' },
  link: { mark: 'link', getAttrs: (tok) => ({ href: tok.attrGet('href') ?? '', title: tok.attrGet('title') || null }) },
  code_inline: { mark: 'code', noCloseToken: true },
})

/** An empty note: one empty paragraph. */
export function emptyNoteDoc(): PMNode {
  return noteSchema.topNodeType.createAndFill()!
}

/** The last texts read and their documents: a note is read for its static rendering and again
 * when its editor mounts (documents never change, so one can serve both). */
const READ_CACHE_SIZE = 4
const readCache = new Map<string, PMNode>()

/** Reads a note's Markdown into a document of the note schema. Never throws. */
export function readNote(markdown: string): PMNode {
  const text = String(markdown ?? '').replace(/\r\n?/g, '\n')
  const known = readCache.get(text)
  if (known) return known
  const doc = parseNote(text)
  if (readCache.size >= READ_CACHE_SIZE) readCache.delete(readCache.keys().next().value!)
  readCache.set(text, doc)
  return doc
}

/** Forgets the documents read so far (the next read of any text parses it). */
export function clearReadCache(): void {
  readCache.clear()
}

function parseNote(text: string): PMNode {
  try {
    const doc = noteMarkdownReader.parse(text)
    return doc.childCount ? doc : emptyNoteDoc()
  } catch (err) {
    // Not expected; keep every character as plain text rather than lose the note.
    console.error('[note] could not read the note as Markdown', err)
    const paragraphs = text.split('\n').map((line) => noteSchema.nodes.paragraph.create(null, line ? noteSchema.text(line) : null))
    return noteSchema.topNodeType.create(null, paragraphs)
  }
}

/** The same document as JSON, for the editor's content. */
export function readNoteJSON(markdown: string): JSONContent {
  return readNote(markdown).toJSON() as JSONContent
}
