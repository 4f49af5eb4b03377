// The note's stand-in before the note view is there: the keys it keeps, how they are typed into
// the editor once it is (the same text and structure as if typed there), and the hand-over with a
// module held back, under StrictMode.
import { act, StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Editor } from '@tiptap/core'
import { Selection } from '@tiptap/pm/state'
import type { Note, NoteSaveResult } from '../backend/records'
import { noteModule } from '../day/noteModule'
import { localeStore } from '../i18n'
import { noteContext } from './context'
import { earlyKey, NoteSlot, pushEarlyKey, typeEarlyKeys } from './NoteSlot'
import { readNoteJSON } from './reader'
import { noteSchemaExtensions } from './schema'
import { serializeNote } from './writer'

;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

// The note view's module comes only when a test lets it.
const gate = vi.hoisted(() => {
  let release = () => {}
  const opened = new Promise<void>((resolve) => (release = resolve))
  return { opened, release: () => release() }
})
vi.mock('../day/noteModule', async () => {
  const { createModuleLoader } = await import('../components/moduleLoader')
  return {
    noteModule: createModuleLoader('note', async () => {
      await gate.opened
      return import('../note/NoteView')
    }),
  }
})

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

describe('NoteSlot with the note view held back', () => {
  it('types what was typed into its stand-in, then what was typed while the view came, in order, and saves it', async () => {
    localeStore.getState().setLocale('en')
    const saved: string[] = []
    const backend = {
      noteSave: vi.fn(async (date: string, content: string, rev: number): Promise<NoteSaveResult> => {
        saved.push(content)
        return { status: 'saved', note: { date, contentMd: content, rev: rev + 1, updatedAt: '2025-03-12 09:00:00', updatedBy: 'user' } }
      }),
    }
    const note: Note = { date: '2025-03-12', contentMd: '- [ ] Call the bank', rev: 2, updatedAt: '2025-03-12 08:00:00', updatedBy: 'user' }
    const host = document.createElement('div')
    document.body.append(host)
    const root = createRoot(host)
    const context = { backend, refreshDay: vi.fn() } as never
    await act(async () =>
      root.render(
        <StrictMode>
          <noteContext.Provider value={context}>
            <NoteSlot date={note.date} note={note} />
          </noteContext.Provider>
        </StrictMode>,
      ),
    )
    const standIn = host.querySelector<HTMLElement>('.qy-note__doc--waiting')!
    expect(standIn.getAttribute('role')).toBe('textbox')
    expect(host.querySelector('.qy-note-view')).toBeNull()
    const press = (target: EventTarget, key: string) =>
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
    await act(async () => standIn.focus())
    const taken = [...' today', 'Enter', ...'Pay'].map((key) => press(standIn, key))
    expect(taken.every((passed) => !passed), 'each kept key has its default prevented').toBe(true)

    gate.release()
    await act(async () => void (await noteModule.load()))
    // While the editor takes the focus, keys still go after the early ones.
    press(document.activeElement ?? document.body, ' ')
    press(document.activeElement ?? document.body, 'r')
    await vi.waitFor(() => expect(host.querySelector('.ProseMirror')?.contains(document.activeElement)).toBe(true))
    const editor = (host.querySelector('.ProseMirror') as unknown as { editor: Editor }).editor
    await vi.waitFor(() => expect(serializeNote(editor.state.doc)).toBe('- [ ] Call the bank today\n- [ ] Pay r'))
    await vi.waitFor(() => expect(saved.at(-1)).toBe('- [ ] Call the bank today\n- [ ] Pay r'), { timeout: 3000 })
    await act(async () => root.unmount())
    host.remove()
  })
})
