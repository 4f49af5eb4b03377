// The keys the note's stand-in keeps before the note view is there, and how they are typed into
// the editor once it is: the same text and structure as if typed there.
import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { Selection } from '@tiptap/pm/state'
import { earlyKey, pushEarlyKey, typeEarlyKeys } from './NoteSlot'
import { readNoteJSON } from './reader'
import { noteSchemaExtensions } from './schema'
import { serializeNote } from './writer'

const key = (k: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing', boolean>> = {}) => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  isComposing: false,
  ...mods,
})

describe('earlyKey', () => {
  it.each([
    ['a letter', key('a'), 'a'],
    ['a space', key(' '), ' '],
    ['a character outside the basic plane', key('😀'), '😀'],
    ['a character typed with AltGr', key('@', { altKey: true }), '@'],
    ['Enter', key('Enter'), 'Enter'],
    ['Backspace', key('Backspace'), 'Backspace'],
    ['a shortcut', key('t', { ctrlKey: true }), null],
    ['a command-key shortcut', key('z', { metaKey: true }), null],
    ['Alt with an editing key', key('Backspace', { altKey: true }), null],
    ['a key of a composition', key('a', { isComposing: true }), null],
    ['Tab', key('Tab'), null],
    ['an arrow key', key('ArrowDown'), null],
    ['Escape', key('Escape'), null],
  ])('%s', (_, event, expected) => {
    expect(earlyKey(event)).toBe(expected)
  })
})

describe('pushEarlyKey', () => {
  it.each([
    ['text runs merge', ['a', 'b', 'c'], ['abc']],
    ['an editing key stands alone', ['a', 'Enter', 'b', 'c'], ['a', 'Enter', 'bc']],
    ['Backspace after text takes back its last character', ['a', 'b', 'Backspace', 'c'], ['ac']],
    ['Backspace takes back a whole character outside the basic plane', ['a', '😀', 'Backspace'], ['a']],
    ['Backspace that empties the text run removes it', ['a', 'Backspace', 'Backspace'], ['Backspace']],
    ['Backspace after Enter is kept for the editor', ['a', 'Enter', 'Backspace'], ['a', 'Enter', 'Backspace']],
  ])('%s', (_, pressed, expected) => {
    const keys: string[] = []
    for (const k of pressed) pushEarlyKey(keys, k)
    expect(keys).toEqual(expected)
  })
})

describe('typeEarlyKeys', () => {
  let editor: Editor | null = null
  afterEach(() => {
    editor?.destroy()
    editor = null
    document.body.replaceChildren()
  })

  it.each([
    ['text at the end of a task, then a new task', '- [ ] Call the bank', [' today', 'Enter', 'Pay rent'], '- [ ] Call the bank today\n- [ ] Pay rent'],
    ['a new paragraph', 'Notes', ['Enter', 'More'], 'Notes\n\nMore'],
    ['Backspace inside a line takes one character', 'Notes', ['Backspace', 'Backspace', 'w'], 'Notw'],
    ['Backspace at a line’s start joins it to the one above', 'a\n\nb', ['Backspace', 'Backspace', 'c'], 'ac'],
    ['Delete at the end of the note changes nothing', 'Notes', ['Delete', '!'], 'Notes!'],
  ])('%s', (_, markdown, keys, expected) => {
    const element = document.createElement('div')
    document.body.append(element)
    editor = new Editor({ element, extensions: noteSchemaExtensions(), content: readNoteJSON(markdown) })
    editor.view.dispatch(editor.state.tr.setSelection(Selection.atEnd(editor.state.doc)))
    typeEarlyKeys(editor, keys)
    expect(serializeNote(editor.state.doc)).toBe(expected)
  })
})
