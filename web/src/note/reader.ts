// Markdown text → note document. markdown-it tokenizes (raw HTML off, tables off, links only for
// addresses with a scheme), a pass over its tokens adds what the note keeps beyond CommonMark (task
// lists, blank lines, soft breaks as line breaks, images as their source text, at most three heading
// levels), and a builder makes the nodes of the note schema straight from those tokens.
import MarkdownIt from 'markdown-it'
import type { MarkdownIt as Tokenizer, StateCore, Token } from 'markdown-it'
import { Fragment, Mark, type MarkType, type Node as PMNode, type NodeType, type Schema } from '@tiptap/pm/model'
import type { JSONContent } from '@tiptap/core'
import { isSafeLinkTarget } from './links'
import { noteSchema } from './schema'

const TASK_MARKER_RE = /^\[([ xX])\](?:[ \t]+|$)/

function createTokenizer(): Tokenizer {
  const md = new MarkdownIt('default', { html: false, linkify: true, typographer: false })
  // Rules that could never match here: tables, and raw HTML and typography (both off).
  md.disable(['table', 'html_block', 'html_inline', 'replacements', 'smartquotes'])
  // Line endings are made "\n" before the text gets here: copy the text only for what is left.
  md.core.ruler.at('normalize', (state) => {
    if (state.src.includes('\r')) state.src = state.src.replace(/\r\n?/g, '\n')
    if (state.src.includes('\0')) state.src = state.src.replace(/\0/g, '\uFFFD')
  })
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: false, fuzzyIP: false })
  // Only addresses with a scheme of their own: no protocol-relative "//host" and no ftp.
  md.linkify.add('//', null)
  md.linkify.add('ftp:', null)
  // The library's quick check also looks for bare host names and "@", which are never links here.
  md.linkify.pretest = (text) => LINK_SCHEME_RE.test(text)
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

const BLANK_RE = /\s/

/**
 * One blank line separates blocks; each further blank line between two top-level blocks, and every
 * blank line before the first, becomes an empty paragraph.
 */
function keepBlankLines(tokens: Token[], src: string): Token[] {
  // Where each line starts, found as far as asked for.
  const starts = [0]
  const lineStart = (line: number): number => {
    while (starts.length <= line) {
      const last = starts[starts.length - 1]
      const next = last < 0 ? -1 : src.indexOf('\n', last)
      starts.push(next < 0 ? -1 : next + 1)
    }
    return starts[line]
  }
  const isBlank = (line: number) => {
    const start = lineStart(line)
    if (start < 0) return true
    const next = lineStart(line + 1)
    const end = next < 0 ? src.length : next - 1
    for (let i = start; i < end; i++) {
      const c = src.charCodeAt(i)
      if (c === 0x20 || c === 0x09) continue
      if (c < 0x80 ? c !== 0x0b && c !== 0x0c && c !== 0x0d : !BLANK_RE.test(src[i])) return false
    }
    return true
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

/**
 * A node being built: an empty node of its type and attributes (the finished node is a copy of it
 * with the children, so nodes of the same kind share one attribute object), the children so far and
 * the marks now open.
 */
interface Frame {
  like: PMNode
  content: PMNode[]
  marks: readonly Mark[]
  /** Text not yet made a node (adjacent texts with the same marks become one node). */
  text: string
  textMarks: readonly Mark[]
}

/** What the conversion needs of one schema: node types, and the marks and attributes it reuses. */
interface SchemaParts {
  schema: Schema
  nodes: {
    paragraph: NodeType
    heading: NodeType
    blockquote: NodeType
    bulletList: NodeType
    orderedList: NodeType
    listItem: NodeType
    taskList: NodeType
    taskItem: NodeType
    codeBlock: NodeType
    horizontalRule: NodeType
    hardBreak: NodeType
  }
  bold: Mark
  italic: Mark
  strike: Mark
  code: Mark
  link: MarkType
  /** Empty nodes to copy, one per kind and attributes. */
  plain: Map<NodeType, PMNode>
  headings: PMNode[]
  checked: PMNode
  codeBlocks: Map<string | null, PMNode>
  orderedLists: Map<number, PMNode>
  /** Link marks by target and title (marks never change, so documents can share them). */
  links: Map<string, Mark>
}

/** How many link marks are kept for reuse. */
const LINK_MARKS_KEPT = 512

const partsBySchema = new WeakMap<Schema, SchemaParts>()

function schemaParts(schema: Schema): SchemaParts {
  let parts = partsBySchema.get(schema)
  if (parts) return parts
  const node = (name: string) => {
    const type = schema.nodes[name]
    if (!type) throw new RangeError(`the schema has no ${name} node`)
    return type
  }
  const mark = (name: string) => {
    const type = schema.marks[name]
    if (!type) throw new RangeError(`the schema has no ${name} mark`)
    return type
  }
  const nodes = {
    paragraph: node('paragraph'),
    heading: node('heading'),
    blockquote: node('blockquote'),
    bulletList: node('bulletList'),
    orderedList: node('orderedList'),
    listItem: node('listItem'),
    taskList: node('taskList'),
    taskItem: node('taskItem'),
    codeBlock: node('codeBlock'),
    horizontalRule: node('horizontalRule'),
    hardBreak: node('hardBreak'),
  }
  parts = {
    schema,
    nodes,
    bold: mark('bold').create(),
    italic: mark('italic').create(),
    strike: mark('strike').create(),
    code: mark('code').create(),
    link: mark('link'),
    plain: new Map([schema.topNodeType, ...Object.values(nodes)].map((type) => [type, type.create()])),
    headings: [1, 2, 3].map((level) => nodes.heading.create({ level })),
    checked: nodes.taskItem.create({ checked: true }),
    codeBlocks: new Map(),
    orderedLists: new Map(),
    links: new Map(),
  }
  partsBySchema.set(schema, parts)
  return parts
}

/**
 * Turns the tokens of a note into a document: each token makes its node or mark directly. A block
 * whose children do not fit its content (a list item that opens with a code block, an empty quote)
 * gets what it lacks, as the schema fills it.
 */
class DocBuilder {
  private readonly stack: Frame[]
  private readonly parts: SchemaParts

  constructor(parts: SchemaParts) {
    this.parts = parts
    this.stack = [this.frame(parts.plain.get(parts.schema.topNodeType)!)]
  }

  private frame(like: PMNode): Frame {
    return { like, content: [], marks: Mark.none, text: '', textMarks: Mark.none }
  }

  private plain(type: NodeType): PMNode {
    return this.parts.plain.get(type)!
  }

  private top(): Frame {
    return this.stack[this.stack.length - 1]
  }

  private flushText(frame: Frame): void {
    if (!frame.text) return
    frame.content.push(this.parts.schema.text(frame.text, frame.textMarks))
    frame.text = ''
  }

  private addText(text: string): void {
    if (!text) return
    const frame = this.top()
    if (frame.text && frame.textMarks !== frame.marks && !Mark.sameSet(frame.textMarks, frame.marks)) this.flushText(frame)
    if (!frame.text) frame.textMarks = frame.marks
    frame.text += text
  }

  private addLeaf(type: NodeType): void {
    const frame = this.top()
    this.flushText(frame)
    const leaf = this.plain(type)
    frame.content.push(frame.marks.length ? leaf.mark(frame.marks) : leaf)
  }

  private open(like: PMNode): void {
    this.flushText(this.top())
    this.stack.push(this.frame(like))
  }

  private close(): PMNode | null {
    const frame = this.stack.pop()!
    this.flushText(frame)
    const { like, content } = frame
    const parent = this.stack.length ? this.top() : null
    const fragment = Fragment.fromArray(content)
    let node: PMNode | null
    if (like.isTextblock) {
      node = like.copy(fragment)
    } else {
      const match = like.type.contentMatch.matchFragment(fragment)
      node = match && match.validEnd ? like.copy(fragment) : like.type.createAndFill(like.attrs, fragment)
    }
    if (node && parent) {
      if (parent.marks.length) node = node.mark(parent.marks)
      parent.content.push(node)
    }
    return node
  }

  private openMark(mark: Mark): void {
    const frame = this.top()
    frame.marks = mark.addToSet(frame.marks)
  }

  private closeMark(type: MarkType): void {
    const frame = this.top()
    frame.marks = type.removeFromSet(frame.marks)
  }

  private codeText(token: Token): void {
    const text = token.content
    this.addText(text.endsWith('\n') ? text.slice(0, -1) : text)
  }

  private codeBlock(token: Token, language: string | null): void {
    const { codeBlocks, nodes } = this.parts
    let like = codeBlocks.get(language)
    if (!like) {
      like = nodes.codeBlock.create({ language })
      if (codeBlocks.size < 64) codeBlocks.set(language, like)
    }
    this.open(like)
    this.codeText(token)
    this.close()
  }

  private orderedList(token: Token): PMNode {
    const start = Number.parseInt(token.attrGet('start') ?? '', 10) || 1
    const { orderedLists, nodes } = this.parts
    let like = orderedLists.get(start)
    if (!like) {
      like = nodes.orderedList.create({ start })
      if (orderedLists.size < 64) orderedLists.set(start, like)
    }
    return like
  }

  private link(token: Token): Mark {
    const href = token.attrGet('href') ?? ''
    const title = token.attrGet('title') || null
    const key = title === null ? href : `${href}\u0000${title}`
    const { links } = this.parts
    let mark = links.get(key)
    if (!mark) {
      mark = this.parts.link.create({ href, title })
      if (links.size >= LINK_MARKS_KEPT) links.clear()
      links.set(key, mark)
    }
    return mark
  }

  add(tokens: Token[]): void {
    const { nodes } = this.parts
    for (const token of tokens) {
      switch (token.type) {
        case 'text':
          this.addText(token.content)
          break
        case 'inline':
          this.add(token.children ?? [])
          break
        case 'paragraph_open':
          this.open(this.plain(nodes.paragraph))
          break
        case 'heading_open':
          this.open(this.parts.headings[Math.min(3, Number(token.tag.slice(1)) || 1) - 1])
          break
        case 'blockquote_open':
          this.open(this.plain(nodes.blockquote))
          break
        case 'bullet_list_open':
          this.open(this.plain(nodes.bulletList))
          break
        case 'ordered_list_open':
          this.open(this.orderedList(token))
          break
        case 'list_item_open':
          this.open(this.plain(nodes.listItem))
          break
        case 'task_list_open':
          this.open(this.plain(nodes.taskList))
          break
        case 'task_item_open':
          this.open(token.meta?.checked ? this.parts.checked : this.plain(nodes.taskItem))
          break
        case 'paragraph_close':
        case 'heading_close':
        case 'blockquote_close':
        case 'bullet_list_close':
        case 'ordered_list_close':
        case 'list_item_close':
        case 'task_list_close':
        case 'task_item_close':
          this.close()
          break
        case 'code_block':
          this.codeBlock(token, null)
          break
        case 'fence':
          this.codeBlock(token, firstWord(token.info))
          break
        case 'hr':
          this.addLeaf(nodes.horizontalRule)
          break
        case 'hardbreak':
          this.addLeaf(nodes.hardBreak)
          break
        case 'softbreak':
          this.addText('\n')
          break
        case 'strong_open':
          this.openMark(this.parts.bold)
          break
        case 'strong_close':
          this.closeMark(this.parts.bold.type)
          break
        case 'em_open':
          this.openMark(this.parts.italic)
          break
        case 'em_close':
          this.closeMark(this.parts.italic.type)
          break
        case 's_open':
          this.openMark(this.parts.strike)
          break
        case 's_close':
          this.closeMark(this.parts.strike.type)
          break
        case 'link_open':
          this.openMark(this.link(token))
          break
        case 'link_close':
          this.closeMark(this.parts.link)
          break
        case 'code_inline':
          this.openMark(this.parts.code)
          this.codeText(token)
          this.closeMark(this.parts.code.type)
          break
        default:
          throw new Error(`no node for the Markdown token ${token.type}`)
      }
    }
  }

  /** Closes what is still open and answers the document (null when nothing fits it). */
  finish(): PMNode | null {
    let doc: PMNode | null = null
    while (this.stack.length) doc = this.close()
    return doc
  }
}

/** The note's Markdown reader: text to a document of the given schema (the note schema unless told). */
export const noteMarkdownReader = {
  parse(text: string, schema: Schema = noteSchema): PMNode {
    const builder = new DocBuilder(schemaParts(schema))
    builder.add(noteTokenizer.parse(text, {}))
    return builder.finish() ?? schema.topNodeType.createAndFill()!
  },
}

/** An empty note: one empty paragraph. */
function emptyNoteDoc(): PMNode {
  return noteSchema.topNodeType.createAndFill()!
}

/** The last texts read and their documents: a note is read for its static rendering and again
 * when its editor mounts (documents never change, so one can serve both). As many as the static
 * renderings kept, so that a note still shown from that cache is not read again for its editor. */
export const READ_CACHE_SIZE = 32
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

/**
 * A note text's document in another schema made of the same extensions (an editor's own): the
 * document read for the static showing, copied node for node, not read again.
 */
export function readNoteIn(markdown: string, schema: Schema): PMNode {
  const doc = readNote(markdown)
  return doc.type.schema === schema ? doc : copyToSchema(doc, schema)
}

/** A document copied into a schema with the same node and mark names and attributes. */
export function copyToSchema(doc: PMNode, schema: Schema): PMNode {
  // Nodes that shared an attribute object still do; each mark is made once.
  const likes = new Map<object, PMNode>()
  const marks = new Map<Mark, Mark>()
  const markIn = (mark: Mark): Mark => {
    let copy = marks.get(mark)
    if (!copy) {
      const type = schema.marks[mark.type.name]
      if (!type) throw new RangeError(`the schema has no ${mark.type.name} mark`)
      copy = type.create(mark.attrs)
      marks.set(mark, copy)
    }
    return copy
  }
  const marksIn = (set: readonly Mark[]): readonly Mark[] => (set.length ? set.map(markIn) : Mark.none)
  const copy = (node: PMNode): PMNode => {
    if (node.isText) return schema.text(node.text!, marksIn(node.marks))
    let like = likes.get(node.attrs)
    if (!like || like.type.name !== node.type.name) {
      const type = schema.nodes[node.type.name]
      if (!type) throw new RangeError(`the schema has no ${node.type.name} node`)
      like = type.create(node.attrs)
      likes.set(node.attrs, like)
    }
    const children: PMNode[] = []
    for (let i = 0; i < node.childCount; i++) children.push(copy(node.child(i)))
    const made = like.copy(Fragment.fromArray(children))
    return node.marks.length ? made.mark(marksIn(node.marks)) : made
  }
  return copy(doc)
}

/** The same document as JSON. */
export function readNoteJSON(markdown: string): JSONContent {
  return readNote(markdown).toJSON() as JSONContent
}
