// Task items in the editor: their markup, the box's accessible name as the text changes, and a box toggling
// its own item only.
import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { readNoteJSON } from './reader'
import { noteSchemaExtensions } from './schema'
import { renderStaticNote } from './staticRender'
import { serializeNote } from './writer'

let editor: Editor | null = null

afterEach(() => {
  editor?.destroy()
  editor = null
  document.body.replaceChildren()
})

function mount(markdown: string, editable = true): Editor {
  const element = document.createElement('div')
  document.body.append(element)
  editor = new Editor({ element, extensions: noteSchemaExtensions(), content: readNoteJSON(markdown), editable })
  return editor
}

const items = (ed: Editor) => [...ed.view.dom.querySelectorAll('li')]
const boxOf = (li: Element) => li.querySelector(':scope > input') as HTMLInputElement

function toggle(box: HTMLInputElement) {
  box.checked = !box.checked
  box.dispatchEvent(new Event('change', { bubbles: true }))
}

/** The position just inside the first paragraph that holds `text`, after it. */
function endOf(ed: Editor, text: string): number {
  let at = -1
  ed.state.doc.descendants((node, pos) => {
    if (at < 0 && node.type.name === 'paragraph' && node.textContent === text) at = pos + 1 + node.content.size
  })
  return at
}

describe('task items in the editor', () => {
  it('have the box beside their text, checked and labelled as the item says', () => {
    const ed = mount('- [x] Ask Sam\n- [ ]')
    const [done, empty] = items(ed)
    expect(done.getAttribute('data-checked')).toBe('true')
    const box = done.firstElementChild as HTMLInputElement
    expect(box).toBe(boxOf(done))
    expect(box.getAttribute('contenteditable')).toBe('false')
    expect(box.checked).toBe(true)
    expect(box.getAttribute('aria-label')).toBe('Ask Sam')
    // The name is the box's own; the text is in the page once, beside the box, as in the static note.
    expect((done.lastElementChild as HTMLElement).querySelector('p')!.textContent).toBe('Ask Sam')
    expect(empty.getAttribute('data-checked')).toBe('false')
    expect(boxOf(empty).getAttribute('aria-label')).toBe(' ')
  })

  it('have the static note\'s elements, so that one replaces the other in place', () => {
    const text = '- [x] done\n  - [ ] nested\n- [ ]\n\n1. one'
    const shape = (root: ParentNode): string =>
      [...root.children].map((el) => `${el.tagName.toLowerCase()}(${shape(el)})`).join('')
    const drawn = document.createElement('div')
    drawn.append(renderStaticNote(text, 'p'))
    expect(shape(mount(text).view.dom)).toBe(shape(drawn))
    expect(shape(drawn)).toContain('li(input()div(p(')
  })

  it('relabel their box as their text changes, and only then', () => {
    const ed = mount('- [ ] Ask Sam\n- [ ] Call Mia')
    ed.chain().setTextSelection(endOf(ed, 'Ask Sam')).insertContent(' today').run()
    const [first, second] = items(ed)
    expect(boxOf(first).getAttribute('aria-label')).toBe('Ask Sam today')
    expect(boxOf(second).getAttribute('aria-label')).toBe('Call Mia')
  })

  it('toggle only the item whose box changed, nested ones included', () => {
    const ed = mount('- [ ] outer\n  - [ ] inner\n- [x] last')
    const [outer, inner, last] = items(ed)
    toggle(boxOf(inner))
    expect(serializeNote(ed.state.doc)).toBe('- [ ] outer\n  - [x] inner\n- [x] last')
    toggle(boxOf(last))
    expect(serializeNote(ed.state.doc)).toBe('- [ ] outer\n  - [x] inner\n- [ ] last')
    // The same elements show the new state.
    expect(inner.getAttribute('data-checked')).toBe('true')
    expect(last.getAttribute('data-checked')).toBe('false')
    expect(boxOf(last).checked).toBe(false)
    expect(boxOf(outer).checked).toBe(false)
  })

  it('keep the selection where it was when their box is pressed', () => {
    const ed = mount('- [ ] a\n- [ ] b')
    ed.commands.setTextSelection(endOf(ed, 'b'))
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 })
    boxOf(items(ed)[0]).dispatchEvent(press)
    expect(press.defaultPrevented).toBe(true)
    expect(ed.state.selection.from).toBe(endOf(ed, 'b'))
  })

  it('put a changed box back in an editor that is not editable', () => {
    const ed = mount('- [ ] a', false)
    const box = boxOf(items(ed)[0])
    toggle(box)
    expect(box.checked).toBe(false)
    expect(serializeNote(ed.state.doc)).toBe('- [ ] a')
  })
})
