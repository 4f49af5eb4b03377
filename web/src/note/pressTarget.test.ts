// A press on the static note, mapped to the editor's document: the caret on the same character,
// the pressed box's task, or nothing where the static note cannot tell.
import { afterEach, describe, expect, it } from 'vitest'
import { pressTarget, type DomPoint } from './pressTarget'
import { readNote } from './reader'
import { renderStaticNote } from './staticRender'

afterEach(() => document.body.replaceChildren())

function staticNote(markdown: string): HTMLElement {
  const root = document.createElement('div')
  root.append(renderStaticNote(markdown, 'Write here'))
  document.body.append(root)
  return root
}

/** The text node of `root` that holds `text`, and the point `offset` characters into it. */
function inText(root: Element, text: string, offset: number): DomPoint {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeValue === text) return { node, offset }
  }
  throw new Error(`no text node "${text}"`)
}

/** What the caret at `pos` stands before in its text block, and that block's text. */
function around(markdown: string, pos: number) {
  const $pos = readNote(markdown).resolve(pos)
  return { block: $pos.parent.textContent, after: $pos.parent.textBetween($pos.parentOffset, $pos.parent.content.size, '\n', '\n') }
}

describe('a press on the static note', () => {
  const cases: { name: string; markdown: string; point: (root: HTMLElement) => DomPoint; block: string; after: string }[] = [
    { name: 'in a paragraph', markdown: 'one\n\ntwo three', point: (r) => inText(r, 'two three', 4), block: 'two three', after: 'three' },
    { name: 'in a heading', markdown: 'a\n\n## Plans\n\nb', point: (r) => inText(r, 'Plans', 2), block: 'Plans', after: 'ans' },
    { name: 'in a code block', markdown: 'a\n\n```\nx = 1\ny = 2\n```', point: (r) => inText(r, 'x = 1\ny = 2', 7), block: 'x = 1\ny = 2', after: ' = 2' },
    { name: 'after a line break', markdown: 'first  \nsecond', point: (r) => inText(r, 'second', 3), block: 'firstsecond', after: 'ond' },
    { name: 'in bold text after plain text', markdown: 'plain **bold** end', point: (r) => inText(r, 'bold', 1), block: 'plain bold end', after: 'old end' },
    {
      name: 'between the children of a block',
      markdown: 'plain **bold** end',
      point: (r) => ({ node: r.querySelector('p')!, offset: 2 }),
      block: 'plain bold end',
      after: ' end',
    },
    { name: 'in the third task', markdown: '- [ ] a\n- [x] b\n- [ ] call Mia', point: (r) => inText(r, 'call Mia', 5), block: 'call Mia', after: 'Mia' },
    {
      name: 'in a nested task',
      markdown: '- [ ] top\n  - [ ] inner one\n- [ ] last',
      point: (r) => inText(r, 'inner one', 6),
      block: 'inner one',
      after: 'one',
    },
    { name: 'in an empty paragraph', markdown: 'a\n\n\n\nb', point: (r) => ({ node: r.querySelectorAll('p')[1], offset: 1 }), block: '', after: '' },
    { name: 'past the end of a text node', markdown: 'short', point: (r) => inText(r, 'short', 99), block: 'short', after: '' },
  ]
  it.each(cases)('puts the caret on the same character: $name', ({ markdown, point, block, after }) => {
    const root = staticNote(markdown)
    const at = pressTarget(root, readNote(markdown), point(root))
    expect(at).not.toBeNull()
    expect(at!.toggle).toBeNull()
    expect(around(markdown, at!.pos)).toEqual({ block, after })
  })

  it('toggles the pressed box\'s task, nested ones included, with the caret at the start of its text', () => {
    const markdown = '# Day\n\n- [ ] top\n  - [x] inner\n- [ ] last'
    const root = staticNote(markdown)
    const doc = readNote(markdown)
    const boxes = root.querySelectorAll('input[type="checkbox"]')
    for (const [i, text] of ['top', 'inner', 'last'].entries()) {
      const at = pressTarget(root, doc, null, boxes[i])!
      const item = doc.nodeAt(at.toggle!)!
      expect(item.type.name).toBe('taskItem')
      expect(item.firstChild!.textContent).toBe(text)
      expect(around(markdown, at.pos)).toEqual({ block: text, after: text })
    }
  })

  it('tells nothing where no line of text is under the press', () => {
    const markdown = 'text\n\n- [ ] task'
    const root = staticNote(markdown)
    const doc = readNote(markdown)
    const elsewhere = document.createElement('p')
    elsewhere.textContent = 'text'
    document.body.append(elsewhere)
    expect(pressTarget(root, doc, null)).toBeNull()
    // The root itself, the task's box taken as a point, and a paragraph outside the note.
    expect(pressTarget(root, doc, { node: root, offset: 1 })).toBeNull()
    expect(pressTarget(root, doc, { node: root.querySelector('input')!, offset: 0 })).toBeNull()
    expect(pressTarget(root, doc, { node: elsewhere.firstChild!, offset: 1 })).toBeNull()
    expect(pressTarget(root, doc, null, elsewhere)).toBeNull()
  })

  it('tells nothing when the static note shows another document than the one given', () => {
    const root = staticNote('a\n\nb\n\nc')
    expect(pressTarget(root, readNote('a'), inText(root, 'c', 0))).toBeNull()
  })
})
