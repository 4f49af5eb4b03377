// @vitest-environment node
// The note's Markdown: what the reader makes of a text, what the writer makes of that document, and
// that writing what was read and read again changes nothing more.
import { describe, expect, it } from 'vitest'
import type { Node as PMNode } from '@tiptap/pm/model'
import { buildFixture, FIXTURES } from '../mock'
import { clearReadCache, copyToSchema, READ_CACHE_SIZE, readNote, readNoteIn } from './reader'
import { getSchema } from '@tiptap/core'
import { noteSchema, noteSchemaExtensions } from './schema'
import { STATIC_CACHE_SIZE } from './staticRender'
import { randomNoteDoc } from './testDocs'
import { serializeNote } from './writer'

const roundTrip = (markdown: string) => serializeNote(readNote(markdown))

/** The document's shape with link targets, task marks, list starts, heading levels and code languages. */
function shape(doc: PMNode): string {
  const attrs = (node: PMNode) => {
    if (node.type.name === 'heading') return `${node.attrs.level}`
    if (node.type.name === 'taskItem') return node.attrs.checked ? 'x' : ' '
    if (node.type.name === 'orderedList') return `${node.attrs.start}`
    if (node.type.name === 'codeBlock') return node.attrs.language ?? null
    return null
  }
  const walk = (node: PMNode): string => {
    if (node.isText) {
      const marks = node.marks.map((m) => (m.type.name === 'link' ? `link=${m.attrs.href}${m.attrs.title ? `|${m.attrs.title}` : ''}` : m.type.name))
      return marks.length ? `${marks.join('+')}(${JSON.stringify(node.text)})` : JSON.stringify(node.text)
    }
    const a = attrs(node)
    const name = a === null ? node.type.name : `${node.type.name}[${a}]`
    if (!node.childCount) return name
    const children: string[] = []
    node.forEach((child) => children.push(walk(child)))
    return `${name}(${children.join(', ')})`
  }
  return walk(doc)
}

describe('reading and writing a note', () => {
  // [Markdown in, document read, Markdown written]
  const cases: [string, string, string][] = [
    // Blank lines: each one beyond the first is an empty paragraph, also before the first block.
    ['a\n\n\nb', 'doc(paragraph("a"), paragraph, paragraph("b"))', 'a\n\n\nb'],
    ['\n\nfoo', 'doc(paragraph, paragraph, paragraph("foo"))', '\n\nfoo'],
    ['foo\n\n\n\n', 'doc(paragraph("foo"))', 'foo'],
    ['', 'doc(paragraph)', ''],
    ['> q\n\n\n> r', 'doc(blockquote(paragraph("q")), paragraph, blockquote(paragraph("r")))', '> q\n\n\n> r'],
    // Headings: three levels; deeper ones become level 3.
    ['#### x', 'doc(heading[3]("x"))', '### x'],
    ['###### x\n\n# y', 'doc(heading[3]("x"), heading[1]("y"))', '### x\n\n# y'],
    ['Title\n=====', 'doc(heading[1]("Title"))', '# Title'],
    // Task lists need the box on every item.
    ['- [ ] a\n- [x] b\n- [X] c', 'doc(taskList(taskItem[ ](paragraph("a")), taskItem[x](paragraph("b")), taskItem[x](paragraph("c"))))', '- [ ] a\n- [x] b\n- [x] c'],
    ['- [ ] a\n- b', 'doc(bulletList(listItem(paragraph("[ ] a")), listItem(paragraph("b"))))', '- \\[ \\] a\n- b'],
    ['- [x]\n- [ ]  two blanks', 'doc(taskList(taskItem[x](paragraph), taskItem[ ](paragraph("two blanks"))))', '- [x]\n- [ ] two blanks'],
    ['- [x]a', 'doc(bulletList(listItem(paragraph("[x]a"))))', '- \\[x\\]a'],
    // Adjacent lists keep apart through their markers.
    ['- a\n\n* b', 'doc(bulletList(listItem(paragraph("a"))), bulletList(listItem(paragraph("b"))))', '- a\n\n* b'],
    ['- a\n+ b\n- c', 'doc(bulletList(listItem(paragraph("a"))), bulletList(listItem(paragraph("b"))), bulletList(listItem(paragraph("c"))))', '- a\n\n* b\n\n- c'],
    ['1. a\n\n1) b', 'doc(orderedList[1](listItem(paragraph("a"))), orderedList[1](listItem(paragraph("b"))))', '1. a\n\n1) b'],
    ['- a\n\n\n* b', 'doc(bulletList(listItem(paragraph("a"))), paragraph, bulletList(listItem(paragraph("b"))))', '- a\n\n\n* b'],
    ['- a\n\n- b', 'doc(bulletList(listItem(paragraph("a")), listItem(paragraph("b"))))', '- a\n- b'],
    ['7. a\n8. b\n9. c\n10. d', 'doc(orderedList[7](listItem(paragraph("a")), listItem(paragraph("b")), listItem(paragraph("c")), listItem(paragraph("d"))))', ' 7. a\n 8. b\n 9. c\n10. d'],
    ['0. zero', 'doc(orderedList[1](listItem(paragraph("zero"))))', '1. zero'],
    ['- a\n  - b\n    c', 'doc(bulletList(listItem(paragraph("a"), bulletList(listItem(paragraph("b\\nc"))))))', '- a\n  - b\n    c'],
    // Soft and hard line breaks.
    ['a\nb', 'doc(paragraph("a\\nb"))', 'a\nb'],
    ['a  \nb\\\nc', 'doc(paragraph("a", hardBreak, "b", hardBreak, "c"))', 'a\\\nb\\\nc'],
    ['a\\\n\\\n', 'doc(paragraph("a", hardBreak, "\\\\"))', 'a\\\n\\\\'],
    // Images are not part of a note: their source stays as text.
    ['![alt](pic.png "t")', 'doc(paragraph("![alt](pic.png \\"t\\")"))', '!\\[alt\\](pic.png "t")'],
    // Leading blanks survive as character references.
    ['&#32;&#32;x\n&#9;y', 'doc(paragraph("  x\\n\\ty"))', '&#32;&#32;x\n&#9;y'],
    // Code: a fence longer than any run inside; the language is the first word.
    ['````\n```\n````', 'doc(codeBlock("```"))', '````\n```\n````'],
    ['~~~ ts extra\nlet a\n~~~', 'doc(codeBlock[ts]("let a"))', '```ts\nlet a\n```'],
    ['    indented\n      code', 'doc(codeBlock("indented\\n  code"))', '```\nindented\n  code\n```'],
    ['``a`b``', 'doc(paragraph(code("a`b")))', '`` a`b ``'],
    ['` x `', 'doc(paragraph(code("x")))', '`x`'],
    // The three link forms.
    ['see https://example.com.', 'doc(paragraph("see ", link=https://example.com("https://example.com"), "."))', 'see https://example.com.'],
    ['<https://example.com/a_b>', 'doc(paragraph(link=https://example.com/a_b("https://example.com/a_b")))', '<https://example.com/a_b>'],
    ['<me@example.com>', 'doc(paragraph(link=mailto:me@example.com("me@example.com")))', '<me@example.com>'],
    ['[docs](https://example.com/a(b) "The \\"docs\\"")', 'doc(paragraph(link=https://example.com/a(b)|The "docs"("docs")))', '[docs](<https://example.com/a(b)> "The \\"docs\\"")'],
    ['[x](<a b>)', 'doc(paragraph(link=a b("x")))', '[x](<a b>)'],
    ['x https://example.com/y*', 'doc(paragraph("x ", link=https://example.com/y("https://example.com/y"), "*"))', 'x <https://example.com/y>\\*'],
    // The reader makes no link inside a link's text: an address there keeps its colon as typed,
    // while in plain text the colon is escaped so that the address stays text.
    ['[https://a.org](https://a.org "t") [see https://a.org/x](https://b.org)', 'doc(paragraph(link=https://a.org|t("https://a.org"), " ", link=https://b.org("see https://a.org/x")))', '[https://a.org](https://a.org "t") [see https://a.org/x](https://b.org)'],
    ['[mailto:me@example.com *and* https://a.org](https://b.org)', 'doc(paragraph(link=https://b.org("mailto:me@example.com "), link=https://b.org+italic("and"), link=https://b.org(" https://a.org")))', '[mailto:me@example.com *and* https://a.org](https://b.org)'],
    ['a=https\\://x.io and&copymailto\\:me@example.com', 'doc(paragraph("a=https://x.io and&copymailto:me@example.com"))', 'a=https\\://x.io and&copymailto\\:me@example.com'],
    // Links only with a scheme of their own.
    ['www.example.com notes.md me@example.com //host/x ftp://host', 'doc(paragraph("www.example.com notes.md me@example.com //host/x ftp://host"))', 'www.example.com notes.md me@example.com //host/x ftp://host'],
    ['a Mailto:me@example.com, HTTPS://EXAMPLE.com', 'doc(paragraph("a ", link=Mailto:me@example.com("Mailto:me@example.com"), ", ", link=HTTPS://EXAMPLE.com("HTTPS://EXAMPLE.com")))', 'a <Mailto:me@example.com>, <HTTPS://EXAMPLE.com>'],
    // A NUL character is replaced, as CommonMark asks.
    ['a\u0000b', 'doc(paragraph("a\uFFFDb"))', 'a\uFFFDb'],
    // Unsafe targets and raw HTML stay text.
    ['[x](javascript:alert(1))', 'doc(paragraph("[x](javascript:alert(1))"))', '\\[x\\](javascript:alert(1))'],
    ['[x](data:text/html,hi) [y](file:///etc/passwd) [z](VBScript:a)', 'doc(paragraph("[x](data:text/html,hi) [y](file:///etc/passwd) [z](VBScript:a)"))', '\\[x\\](data:text/html,hi) \\[y\\](file:///etc/passwd) \\[z\\](VBScript:a)'],
    ['<script>alert(1)</script>', 'doc(paragraph("<script>alert(1)</script>"))', '<script>alert(1)</script>'],
    ['<img src=x onerror=alert(1)>', 'doc(paragraph("<img src=x onerror=alert(1)>"))', '<img src=x onerror=alert(1)>'],
    // Marks.
    ['***both*** ~~gone~~ _under_', 'doc(paragraph(bold+italic("both"), " ", strike("gone"), " ", italic("under")))', '***both*** ~~gone~~ *under*'],
    ['[`code`](https://example.com) **`bold code`**', 'doc(paragraph(link=https://example.com+code("code"), " ", bold+code("bold code")))', '[`code`](https://example.com) **`bold code`**'],
    // Text that would mean something in Markdown is escaped.
    ['\\# not \\- a \\> heading', 'doc(paragraph("# not - a > heading"))', '\\# not - a > heading'],
    ['1\\) one\n2\\. two\n\\+\n\\=\\=', 'doc(paragraph("1) one\\n2. two\\n+\\n=="))', '1\\) one\n2\\. two\n\\+\n\\=='],
    ['&amp;copy; \\<foo:bar> \\_\\_init\\_\\_ snake_case', 'doc(paragraph("&copy; <foo:bar> __init__ snake_case"))', '\\&copy; \\<foo:bar> \\_\\_init\\_\\_ snake_case'],
    ['# a #\n\n# b \\#', 'doc(heading[1]("a"), heading[1]("b #"))', '# a\n\n# b \\#'],
  ]

  it.each(cases)('%j', (markdown, document, written) => {
    const doc = readNote(markdown)
    expect(shape(doc)).toBe(document)
    expect(serializeNote(doc)).toBe(written)
    expect(roundTrip(written)).toBe(written)
  })

  it('reads Windows and old Mac line endings like newlines', () => {
    expect(roundTrip('a\r\n\r\n\r\nb\rc')).toBe('a\n\n\nb\nc')
  })
})

describe('writing what Markdown cannot hold', () => {
  const { paragraph, heading, hardBreak, bulletList, listItem, codeBlock } = noteSchema.nodes
  const { bold, italic, code, link } = noteSchema.marks
  const doc = (...blocks: PMNode[]) => noteSchema.topNodeType.create(null, blocks)
  const text = (value: string, ...marks: ReturnType<typeof bold.create>[]) => noteSchema.text(value, marks)

  // [what, document, Markdown written]
  const cases: [string, PMNode, string][] = [
    ['a document of empty paragraphs', doc(paragraph.create(), paragraph.create(), paragraph.create()), ''],
    ['empty paragraphs at the end', doc(paragraph.create(null, text('a')), paragraph.create(), paragraph.create()), 'a'],
    ['a line break inside a heading', doc(heading.create({ level: 2 }, [text('a'), hardBreak.create(), text('b\nc')])), '## a b c'],
    ['hard breaks at the end of a paragraph', doc(paragraph.create(null, [text('a'), hardBreak.create(), hardBreak.create()])), 'a'],
    ['bold that would not close before a letter', doc(paragraph.create(null, [text('这是'), text('重点（注意）', bold.create()), text('然后')])), '这是重点（注意）然后'],
    ['bold that opens and closes at word edges', doc(paragraph.create(null, [text('see '), text('this', bold.create()), text(' now')])), 'see **this** now'],
    ['white space at the edges of a mark', doc(paragraph.create(null, [text('a'), text(' b ', italic.create()), text('c')])), 'a *b* c'],
    ['an address typed as plain text', doc(paragraph.create(null, text('read https://example.com/a_b_ later'))), 'read <https://example.com/a_b_> later'],
    ['a link over white space only', doc(paragraph.create(null, [text('a'), text(' ', link.create({ href: 'https://x.io' })), text('b')])), 'a b'],
    ['a line break inside inline code', doc(paragraph.create(null, text('a\nb', code.create()))), '`a b`'],
    ['an empty first paragraph before a nested list', doc(bulletList.create(null, listItem.create(null, [paragraph.create(), bulletList.create(null, listItem.create(null, paragraph.create(null, text('x'))))]))), '-\n  - x'],
    ['a numbered list under a paragraph that may not interrupt it', doc(bulletList.create(null, listItem.create(null, [paragraph.create(null, text('a')), noteSchema.nodes.orderedList.create({ start: 3 }, listItem.create(null, paragraph.create(null, text('x'))))]))), '- a\n\n  3. x'],
    ['trailing blanks in code', doc(codeBlock.create(null, text('x  \n'))), '```\nx  \n\n```'],
  ]

  it.each(cases)('%s', (_what, document, written) => {
    expect(serializeNote(document)).toBe(written)
    expect(roundTrip(written)).toBe(written)
  })
})

/** The characters of a document other than white space: what a reader of the note sees. */
const visible = (doc: PMNode) => doc.textBetween(0, doc.content.size, '', '').replace(/\s+/g, '')

describe('writing a note is stable', () => {
  it('keeps the sample planners\' notes as they are', () => {
    const now = new Date(2025, 2, 12, 9, 0, 0)
    const notes = FIXTURES.flatMap((name) => Object.values(buildFixture(name, now).notes))
    expect(notes.length).toBeGreaterThan(30)
    expect(Math.max(...notes.map((n) => n.contentMd.length))).toBeGreaterThan(90_000)
    for (const note of notes) {
      const doc = readNote(note.contentMd)
      const written = serializeNote(doc)
      expect(readNote(written).eq(doc), written).toBe(true)
      expect(roundTrip(written)).toBe(written)
    }
  })

  it('reads back what it wrote for 1,000 generated documents, with every visible character kept', () => {
    for (let seed = 1; seed <= 1000; seed++) {
      const doc = randomNoteDoc(seed)
      const written = serializeNote(doc)
      const again = readNote(written)
      expect(serializeNote(again), `seed ${seed}`).toBe(written)
      expect(visible(again), `seed ${seed}`).toBe(visible(doc))
    }
  })
})

describe('reading blocks that lack what the document needs', () => {
  // [Markdown in, document read]: a block gets the paragraph or content its kind must hold.
  const cases: [string, string][] = [
    ['>', 'doc(blockquote(paragraph))'],
    ['-', 'doc(bulletList(listItem(paragraph)))'],
    ['- [ ]', 'doc(taskList(taskItem[ ](paragraph)))'],
    ['1.', 'doc(orderedList[1](listItem(paragraph)))'],
    ['- ```\n  x\n  ```', 'doc(bulletList(listItem(paragraph, codeBlock("x"))))'],
    ['- [ ]\n  ```\n  c\n  ```', 'doc(taskList(taskItem[ ](paragraph, codeBlock("c"))))'],
    ['- > q', 'doc(bulletList(listItem(paragraph, blockquote(paragraph("q")))))'],
    ['- # h', 'doc(bulletList(listItem(paragraph, heading[1]("h"))))'],
    ['```\n```', 'doc(codeBlock)'],
    ['[x]: https://a.io\n\n[x]', 'doc(paragraph, paragraph, paragraph(link=https://a.io("x")))'],
  ]

  it.each(cases)('%j', (markdown, document) => {
    expect(shape(readNote(markdown))).toBe(document)
  })

  it('joins text across marks only where the marks agree, and keeps marks on line breaks', () => {
    expect(shape(readNote('**a\nb** c *d*'))).toBe('doc(paragraph(bold("a\\nb"), " c ", italic("d")))')
    expect(shape(readNote('[**a** b](https://x.io "t")'))).toBe('doc(paragraph(link=https://x.io|t+bold("a"), link=https://x.io|t(" b")))')
    const doc = readNote('**a  \nb**')
    expect(doc.firstChild!.child(1).type.name).toBe('hardBreak')
    expect(doc.firstChild!.child(1).marks.map((m) => m.type.name)).toEqual(['bold'])
  })
})

describe('a note read for an editor', () => {
  // An editor builds its own schema from the same extensions.
  const editorSchema = getSchema(noteSchemaExtensions())

  it('is the document read before, node for node, in the editor\'s schema', () => {
    const texts = [
      ...Array.from({ length: 50 }, (_, i) => serializeNote(randomNoteDoc(i + 1))),
      '**a  \nb** [x](https://x.io "t") `c`\n\n- [x] done\n- [ ] open\n\n3. three\n\n```ts\ncode\n```\n\n---',
    ]
    for (const text of texts) {
      const doc = readNote(text)
      const copy = readNoteIn(text, editorSchema)
      expect(copy.type.schema).toBe(editorSchema)
      expect(copy.eq(editorSchema.nodeFromJSON(doc.toJSON())), text).toBe(true)
      copy.descendants((node) => {
        expect(node.type.schema).toBe(editorSchema)
        for (const mark of node.marks) expect(mark.type.schema).toBe(editorSchema)
      })
      copy.check()
    }
  })

  it('is not read again while the static rendering of its text is still kept', () => {
    expect(READ_CACHE_SIZE).toBeGreaterThanOrEqual(STATIC_CACHE_SIZE)
    clearReadCache()
    const texts = Array.from({ length: READ_CACHE_SIZE + 1 }, (_, i) => `note ${i}`)
    const first = readNote(texts[0])
    for (const text of texts.slice(1, READ_CACHE_SIZE)) readNote(text)
    expect(readNote(texts[0])).toBe(first)
    // One more text: the oldest goes.
    readNote(texts[READ_CACHE_SIZE])
    expect(readNote(texts[0])).not.toBe(first)
  })

  it('is the document itself in the note schema, and the copy refuses a schema without its nodes', () => {
    expect(readNoteIn('# a', noteSchema)).toBe(readNote('# a'))
    const bare = getSchema(noteSchemaExtensions().filter((ext) => ext.name !== 'taskList' && ext.name !== 'taskItem'))
    expect(() => copyToSchema(readNote('- [ ] a'), bare)).toThrow(/taskList/)
  })
})
