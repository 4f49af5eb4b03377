// A long note shown for the first time comes in two steps; together they must be exactly the note
// drawn at once, and only the whole goes into the cache.
import { beforeEach, describe, expect, it } from 'vitest'
import { buildFixture, FIXTURES } from '../mock'
import { largeNoteMarkdown, randomNoteDoc } from './testDocs'
import { clearStaticNoteCache, renderStaticNote, showStaticNote } from './staticRender'
import { serializeNote } from './writer'

const whole = (markdown: string, placeholder = 'p') => {
  const holder = document.createElement('div')
  holder.append(renderStaticNote(markdown, placeholder))
  return holder.innerHTML
}

const taskNote = (items: number) => `# Tasks\n\n${'- [ ] follow up\n'.repeat(items)}`

beforeEach(() => clearStaticNoteCache())

describe('showing a note in two steps', () => {
  const notes: [string, string][] = [
    ['one long task list', taskNote(150)],
    ['a long mixed note', largeNoteMarkdown(6_000)],
    ['a nested list that the step ends in', `- a\n${'  - b\n'.repeat(30)}- c\n${'- d\n'.repeat(30)}\nafter`],
    ['a long quote', `${'> line\n>\n'.repeat(40)}\nafter`],
    ['a numbered list from 7', `intro\n\n${Array.from({ length: 60 }, (_, i) => `${i + 7}. item`).join('\n')}`],
    ['one long code block, then more', `\`\`\`\n${'code\n'.repeat(200)}\`\`\`\n\n${'para\n\n'.repeat(20)}`],
    ['an empty task item among many', `${'- [x]\n'.repeat(50)}`],
    ...Array.from({ length: 12 }, (_, i): [string, string] => [`generated ${i + 1}`, serializeNote(randomNoteDoc(i + 1, { blocks: 30 }))]),
  ]

  it.each(notes)('%s: the two steps make the whole note, at every size of the first', (_what, markdown) => {
    const expected = whole(markdown)
    for (const budget of [1, 2, 7, 80]) {
      clearStaticNoteCache()
      const target = document.createElement('div')
      const old = document.createElement('aside')
      target.append(old)
      const rest = showStaticNote(target, markdown, 'p', budget)
      if (rest) {
        expect(old.parentNode).toBeNull()
        expect(target.innerHTML.length).toBeLessThan(expected.length)
        rest()
        rest()
      }
      expect(target.innerHTML, `budget ${budget}`).toBe(expected)
    }
  })

  it('shows a long note\'s first part only, and the whole from the cache once the rest was added', () => {
    const markdown = taskNote(300)
    const target = document.createElement('div')
    const rest = showStaticNote(target, markdown, 'p')!
    expect(rest).not.toBeNull()
    const items = target.querySelectorAll('li').length
    expect(items).toBeGreaterThan(40)
    expect(items).toBeLessThanOrEqual(80)
    // Not added (the note went away before): nothing cached, the next showing starts over.
    expect(showStaticNote(document.createElement('div'), markdown, 'p')).not.toBeNull()
    rest()
    const again = document.createElement('div')
    expect(showStaticNote(again, markdown, 'p')).toBeNull()
    expect(again.querySelectorAll('li')).toHaveLength(300)
    expect(again.innerHTML).toBe(target.innerHTML)
  })

  it('shows a short note whole at once, the empty one with its placeholder', () => {
    const target = document.createElement('div')
    expect(showStaticNote(target, '# a\n\n- [ ] b', 'p')).toBeNull()
    expect(target.innerHTML).toBe(whole('# a\n\n- [ ] b'))
    expect(showStaticNote(target, '', 'Write')).toBeNull()
    expect(target.querySelector('p')!.getAttribute('data-placeholder')).toBe('Write')
  })

  it('draws the sample planners\' notes as they are drawn at once', () => {
    // The long ones are built like the long mixed note above.
    const notes = FIXTURES.flatMap((name) => Object.values(buildFixture(name, new Date(2025, 2, 12, 9)).notes))
    for (const note of notes.filter((n) => n.contentMd.length < 20_000)) {
      clearStaticNoteCache()
      const expected = whole(note.contentMd)
      clearStaticNoteCache()
      const target = document.createElement('div')
      showStaticNote(target, note.contentMd, 'p', 10)?.()
      expect(target.innerHTML).toBe(expected)
    }
  })
})

describe('markup made once per node type', () => {
  it('is the markup the framework makes for each node, headings, numbers and boxes included', async () => {
    const { getSchema } = await import('@tiptap/core')
    const { DOMSerializer } = await import('@tiptap/pm/model')
    const { noteSchemaExtensions } = await import('./schema')
    const { readNote } = await import('./reader')
    // A schema the fixed markup was never applied to.
    const plain = getSchema(noteSchemaExtensions())
    const texts = [
      '# one\n\n## two\n\n### three\n\na  \nb\n\n> quoted\n\n---\n\n3. three\n4. four\n\n- [x] done\n- [ ] open\n  - plain',
      ...Array.from({ length: 8 }, (_, i) => serializeNote(randomNoteDoc(i + 40, { blocks: 30 }))),
    ]
    for (const text of texts) {
      const doc = readNote(text)
      const expected = document.createElement('div')
      expected.append(DOMSerializer.fromSchema(plain).serializeFragment(plain.nodeFromJSON(doc.toJSON()).content, { document }))
      const drawn = document.createElement('div')
      drawn.append(renderStaticNote(text, 'p'))
      // The static note adds line breaks to empty blocks and takes boxes out of reach; nothing else.
      for (const extra of drawn.querySelectorAll('br.ProseMirror-trailingBreak')) extra.remove()
      for (const box of drawn.querySelectorAll('input')) box.removeAttribute('tabindex'), box.removeAttribute('aria-hidden')
      for (const p of drawn.querySelectorAll('.is-empty')) p.removeAttribute('class'), p.removeAttribute('data-placeholder')
      expect(drawn.innerHTML, text).toBe(expected.innerHTML)
    }
  })
})
