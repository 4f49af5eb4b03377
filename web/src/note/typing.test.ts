// Typed characters that the note's editor inserts itself: only plain characters at a caret the
// browser agrees on, and with everything a typed character sets off (input rules, autolinking,
// marks waiting at the caret, the update that autosave hears).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Editor } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { noteBehaviourExtension } from './behaviour'
import { readNote, readNoteIn } from './reader'
import { noteSchemaExtensions } from './schema'
import { insertTypedCharacter, typedCharacter } from './typing'
import { serializeNote } from './writer'

type KeyInit = { char?: string; charCode?: number; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean; isComposing?: boolean }

/** A keypress as the browser sends it (the test DOM's events carry no character code). */
function keypress({ char, charCode, ...init }: KeyInit): KeyboardEvent {
  const event = new KeyboardEvent('keypress', { key: char ?? '', bubbles: true, cancelable: true, ...init })
  Object.defineProperty(event, 'charCode', { value: charCode ?? char?.charCodeAt(0) ?? 0 })
  return event
}

describe('typedCharacter', () => {
  it.each<[string, KeyInit, string | null]>([
    ['a letter', { char: 'x' }, 'x'],
    ['a blank', { char: ' ' }, ' '],
    ['a CJK character', { char: '记' }, '记'],
    ['with Control', { char: 'x', ctrlKey: true }, null],
    ['with Alt', { char: 'x', altKey: true }, null],
    ['with Meta', { char: 'x', metaKey: true }, null],
    ['while composing', { char: 'x', isComposing: true }, null],
    ['Enter', { charCode: 13 }, null],
    ['Tab', { charCode: 9 }, null],
    ['no character', { charCode: 0 }, null],
    ['delete', { charCode: 0x7f }, null],
    ['half of a surrogate pair', { charCode: 0xd83d }, null],
  ])('%s', (_, init, expected) => {
    expect(typedCharacter(keypress(init))).toBe(expected)
  })
})

describe('typing into the editor', () => {
  let editor: Editor
  const onUpdate = vi.fn()

  function edit(markdown: string) {
    const host = document.createElement('div')
    document.body.append(host)
    editor = new Editor({
      element: host,
      extensions: [...noteSchemaExtensions(), noteBehaviourExtension],
      content: readNote(markdown).toJSON(),
      injectCSS: false,
      onUpdate: () => onUpdate(),
    })
    editor.view.focus()
  }

  /** Puts the editor's caret and the browser's at `pos`. */
  function caretAt(pos: number) {
    const { view } = editor
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)))
    const { node, offset } = view.domAtPos(pos)
    document.getSelection()!.collapse(node, offset)
  }

  /** Types `text` key by key, as the browser hands the keys to the editor; answers the events. */
  function type(text: string): KeyboardEvent[] {
    return [...text].map((char) => {
      const event = keypress({ char })
      editor.view.dom.dispatchEvent(event)
      return event
    })
  }

  const markdown = () => serializeNote(editor.state.doc)

  beforeEach(() => onUpdate.mockClear())
  afterEach(() => {
    editor.destroy()
    document.body.replaceChildren()
  })

  it('inserts at the caret in one change per key, the caret after it, the browser kept out', () => {
    edit('Call Sam\n\nBook the room')
    caretAt(6) // "Call |Sam"
    const events = type('me ')
    expect(markdown()).toBe('Call me Sam\n\nBook the room')
    expect(editor.state.selection.from).toBe(9)
    expect(events.every((e) => e.defaultPrevented)).toBe(true)
    expect(onUpdate).toHaveBeenCalledTimes(3)
    // One undo step takes the whole word back, as for typing the browser inserted.
    editor.commands.undo()
    expect(markdown()).toBe('Call Sam\n\nBook the room')
  })

  it('runs the input rules: a heading, a list, a task list', () => {
    edit('')
    caretAt(1)
    type('## Plan')
    expect(markdown()).toBe('## Plan')
    editor.commands.setContent(readNoteIn('', editor.schema).toJSON(), { emitUpdate: false })
    caretAt(1)
    type('- item')
    expect(markdown()).toBe('- item')
    editor.commands.setContent(readNoteIn('', editor.schema).toJSON(), { emitUpdate: false })
    caretAt(1)
    type('[ ] task')
    expect(markdown()).toBe('- [ ] task')
  })

  it('links a typed address once a blank follows it', () => {
    edit('See')
    caretAt(4)
    type(' https://example.com/plan now')
    expect(markdown()).toBe('See https://example.com/plan now')
    const link = editor.state.doc.firstChild!.child(1)
    expect(link.marks.map((m) => [m.type.name, m.attrs.href])).toEqual([['link', 'https://example.com/plan']])
  })

  it('types in the marks waiting at the caret, and in the marks of the text it continues', () => {
    edit('plain **bold**')
    caretAt(7)
    editor.commands.toggleBold()
    type('x')
    caretAt(12) // "plain xbold|" after the bold text
    type('er')
    expect(markdown()).toBe('plain **xbolder**')
  })

  it('leaves the key to the browser where its caret is not the editor\'s, or a range is selected', () => {
    edit('Call Sam')
    caretAt(3)
    // The browser's caret moves on, and the editor has not read that yet.
    const unheard = (e: Event) => e.stopImmediatePropagation()
    document.addEventListener('selectionchange', unheard, true)
    const { node, offset } = editor.view.domAtPos(6)
    document.getSelection()!.collapse(node, offset)
    const [moved] = type('x')
    document.removeEventListener('selectionchange', unheard, true)
    expect(moved.defaultPrevented).toBe(false)
    caretAt(3)
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 2, 4)))
    expect(insertTypedCharacter(editor.view, keypress({ char: 'x' }))).toBe(false)
    expect(markdown()).toBe('Call Sam')
    expect(onUpdate).not.toHaveBeenCalled()
  })
})
