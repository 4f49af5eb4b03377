// Generated note documents for the conversion tests and benchmarks: every node and mark of the
// note schema, with text full of characters that mean something in Markdown.
import type { Mark, Node as PMNode } from '@tiptap/pm/model'
import { mulberry32 } from '../lib'
import { noteSchema } from './schema'

const WORDS = [
  'note', 'plan', 'a', 'B2', '会议', '記録', 'emoji🙂', 'naïve',
  '*', '**', '_', '__x__', '~', '~~', '`', '```', '\\', '[', ']', '[x]', '[ ]', '(', ')', '!', '#', '##', '####',
  '-', '+', '>', '<', '<b>', '<x:y>', '<a@b.co>', '&', '&amp;', '&#32;', '&copy', '|', '=', '===', '---', '***',
  '1.', '2)', '10.', '0.', ':', ';', '"', "'", '{', '}', '$', '%', '^', '@', 'a_b_c', 'x*y',
  'http://example.com', 'https://example.org/a_b', 'https://x.io/p?q=1&r=2', 'mailto:me@example.com',
  'www.example.com', 'notes.md', 'me@example.com', 'javascript:alert(1)', '//host/path',
]
const SPACES = [' ', ' ', ' ', ' ', '  ', '\t', '\n', ' \n']
const LINK_TARGETS = [
  'https://example.com', 'http://example.com/a_b', 'https://example.com/q?a=1&b=2', 'mailto:me@example.com',
  'notes.md', 'https://example.com/with space', 'https://example.com/(paren)', 'ftp://files.example.com', '',
  'https://example.com/back\\slash',
]
const LANGUAGES = [null, 'ts', 'js', 'python', 'c++', 'shell']

interface GenerateOptions {
  /** Blocks at the top level (a range is drawn from when omitted). */
  blocks?: number
}

/** A random note document; the same seed gives the same document. */
export function randomNoteDoc(seed: number, options: GenerateOptions = {}): PMNode {
  const rand = mulberry32(seed)
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rand() * list.length)]
  const chance = (p: number) => rand() < p
  const s = noteSchema
  const { bold, italic, strike, code, link } = s.marks

  const text = (words: number) => {
    let out = ''
    for (let i = 0; i < words; i++) out += (i ? pick(SPACES) : chance(0.1) ? pick(SPACES) : '') + pick(WORDS)
    if (chance(0.1)) out += pick(SPACES)
    return out
  }

  const markSet = (): readonly Mark[] => {
    let set: readonly Mark[] = []
    if (chance(0.15)) set = bold.create().addToSet(set)
    if (chance(0.15)) set = italic.create().addToSet(set)
    if (chance(0.08)) set = strike.create().addToSet(set)
    if (chance(0.1)) set = code.create().addToSet(set)
    if (chance(0.1)) set = link.create({ href: pick(LINK_TARGETS), title: chance(0.2) ? 'A "title"' : null }).addToSet(set)
    return set
  }

  const inline = (): PMNode[] => {
    const nodes: PMNode[] = []
    const count = 1 + Math.floor(rand() * 5)
    for (let i = 0; i < count; i++) {
      if (chance(0.08)) {
        nodes.push(s.nodes.hardBreak.create())
        continue
      }
      const marks = markSet()
      let body = text(1 + Math.floor(rand() * 4))
      const linkMark = marks.find((m) => m.type === link)
      // Links whose text is their target, as typed or linkified addresses are.
      if (linkMark && chance(0.4) && linkMark.attrs.href) body = linkMark.attrs.href
      if (marks.some((m) => m.type === code)) body = body.replace(/\n/g, ' ')
      nodes.push(s.text(body, marks))
    }
    return nodes
  }

  const paragraph = (): PMNode => (chance(0.1) ? s.nodes.paragraph.create() : s.nodes.paragraph.create(null, inline()))

  const listItem = (type: 'listItem' | 'taskItem', depth: number): PMNode => {
    const children: PMNode[] = [paragraph()]
    if (depth < 3 && chance(0.3)) children.push(block(depth + 1, true))
    if (chance(0.1)) children.push(paragraph())
    const attrs = type === 'taskItem' ? { checked: chance(0.5) } : null
    return s.nodes[type].create(attrs, children)
  }

  const list = (depth: number): PMNode => {
    const kind = pick(['bulletList', 'orderedList', 'taskList'] as const)
    const items = 1 + Math.floor(rand() * 3)
    const itemType = kind === 'taskList' ? 'taskItem' : 'listItem'
    const children = Array.from({ length: items }, () => listItem(itemType, depth))
    const attrs = kind === 'orderedList' ? { start: chance(0.7) ? 1 : 1 + Math.floor(rand() * 20) } : null
    return s.nodes[kind].create(attrs, children)
  }

  const codeText = () => {
    const lines = Array.from({ length: Math.floor(rand() * 4) }, () =>
      pick(['let x = 1', '  indented  ', '', '```', '````js', '~~~', '- not a list', '# not a heading', '\tx', '<b>']),
    )
    return lines.join('\n')
  }

  function block(depth: number, nested = false): PMNode {
    const roll = rand()
    if (roll < 0.35) return paragraph()
    if (roll < 0.45) return s.nodes.heading.create({ level: 1 + Math.floor(rand() * 3) }, chance(0.1) ? null : inline())
    if (roll < 0.55 && depth < 3) {
      const inner = Array.from({ length: 1 + Math.floor(rand() * 2) }, () => block(depth + 1, true))
      return s.nodes.blockquote.create(null, inner)
    }
    if (roll < 0.8 && depth < 3) return list(depth)
    if (roll < 0.9) {
      const body = codeText()
      return s.nodes.codeBlock.create({ language: pick(LANGUAGES) }, body ? s.text(body) : null)
    }
    if (roll < 0.95) return s.nodes.horizontalRule.create()
    return nested ? paragraph() : s.nodes.paragraph.create()
  }

  const count = options.blocks ?? 1 + Math.floor(rand() * 8)
  const blocks = Array.from({ length: count }, () => block(0))
  return s.topNodeType.createChecked(null, blocks)
}

/** A long realistic note (headings, lists, tasks, quotes, code and links) of about `bytes` characters. */
export function largeNoteMarkdown(bytes: number): string {
  const sections: string[] = []
  let size = 0
  for (let i = 1; size < bytes; i++) {
    const part = [
      `## Section ${i}: planning notes`,
      `Met with **Sam** and *Mia* about the roadmap. See https://example.com/roadmap/${i} and the [spec](https://example.com/spec#${i} "Spec").`,
      'Some plain text that runs over a line\nand continues on the next one, with `inline code` and ~~a struck idea~~.',
      `- [ ] Follow up on item ${i}\n- [x] Send the summary\n- [ ] Book the room for 10:00`,
      `1. First step\n2. Second step\n   - a nested point\n   - another one\n3. Third step`,
      `> A quote worth keeping, number ${i}.`,
      '```ts\nconst answer = compute(42)\nconsole.log(answer)\n```',
      '今天的重点是发布说明。需要检查所有的链接和格式。',
    ].join('\n\n')
    sections.push(part)
    size += part.length + 2
  }
  return sections.join("\n\n")
}
