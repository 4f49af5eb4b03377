// The day's note as the page's entry knows it: the note view once its module (the editor and the
// Markdown reader and writer, a chunk of its own) is there, and until then a stand-in of the same
// size that takes the user's press, focus and keys. What the stand-in took is handed to the note:
// the focus goes to it (the caret at its end) and the keys typed meanwhile are typed into its
// editor, in order, before any later key.
import { useCallback, useLayoutEffect, useRef, useState } from 'react'
import type { Note } from '../backend/records'
import { noteModule } from '../day/noteModule'
import { useT } from '../i18n'
import { markFirstDraw } from '../boot/marks'
import './NoteView.css'

/** What the user did to the note before its module was there: pressed or focused it, and typed. */
export interface EarlyInput {
  /** Keys to type into the note, in order: text, or an editing key ("Enter", "Backspace", "Delete"). */
  keys: string[]
}

/** The editing keys the stand-in keeps (any other key with a name of more than one letter is left alone). */
const EDIT_KEYS = new Set(['Enter', 'Backspace', 'Delete'])

/**
 * What a key press asks of the note, as the stand-in keeps it: a printable character, an editing
 * key, or null for anything else (shortcuts, navigation, Tab, Escape, keys of a composition).
 */
export function earlyKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing'>): string | null {
  if (event.isComposing || event.ctrlKey || event.metaKey) return null
  if (EDIT_KEYS.has(event.key)) return event.altKey ? null : event.key
  // Alt alone may type a character on some layouts (AltGr); its result is the key's value.
  return [...event.key].length === 1 ? event.key : null
}

/**
 * Appends `key` to `keys`, merging runs of text (so that a word goes in as one insertion); a
 * Backspace right after text takes back its last character.
 */
export function pushEarlyKey(keys: string[], key: string): void {
  const last = keys.length - 1
  const afterText = last >= 0 && !EDIT_KEYS.has(keys[last])
  if (key === 'Backspace' && afterText) {
    const kept = [...keys[last]].slice(0, -1).join('')
    if (kept) keys[last] = kept
    else keys.pop()
  } else if (!EDIT_KEYS.has(key) && afterText) {
    keys[last] += key
  } else {
    keys.push(key)
  }
}

/** The part of a note editor the early keys are typed through. */
export interface TypingEditor {
  readonly isDestroyed: boolean
  readonly state: {
    selection: { empty: boolean; from: number; $from: { parentOffset: number; parent: { content: { size: number } } } }
    tr: { insertText(text: string): unknown; delete(from: number, to: number): unknown }
  }
  readonly view: { dispatch(tr: never): void }
  readonly commands: { keyboardShortcut(name: string): boolean }
}

/**
 * Types `keys` into `editor` at its selection: text inserted as typed; a Backspace or Delete inside
 * a line takes one character as the browser would, and the editing keys otherwise go through the
 * editor's own key handling (Enter splits a list item, Backspace at a line's start joins lines).
 */
export function typeEarlyKeys(editor: TypingEditor, keys: readonly string[]): void {
  for (const key of keys) {
    if (editor.isDestroyed) return
    const { selection, tr } = editor.state
    const { empty, from, $from } = selection
    if (key === 'Backspace' && empty && $from.parentOffset > 0) editor.view.dispatch(tr.delete(from - 1, from) as never)
    else if (key === 'Delete' && empty && $from.parentOffset < $from.parent.content.size) editor.view.dispatch(tr.delete(from, from + 1) as never)
    else if (EDIT_KEYS.has(key)) editor.commands.keyboardShortcut(key)
    else editor.view.dispatch(tr.insertText(key) as never)
  }
}

/** The editor behind a note editor's element (the editor framework keeps it there). */
function editorOf(element: Element | null): TypingEditor | null {
  const editor = (element as (Element & { editor?: TypingEditor }) | null)?.editor
  return editor && !editor.isDestroyed ? editor : null
}

interface NoteSlotProps {
  date: string
  note: Note
}

/**
 * Hands what the stand-in took to the note view under `root`: focuses its static note (which mounts
 * the editor and puts the caret at the end), keeps taking keys until the editor has the focus, then
 * types them there and calls `typed`. Answers a cancel function.
 */
function handOver(root: HTMLElement, early: EarlyInput, typed: () => void): () => void {
  let done = false
  let timer: ReturnType<typeof setTimeout> | undefined
  // Keys meant for the note while the focus is on its way there (on the page's body while the
  // stand-in leaves, then on the static note): taken until the early keys are in.
  const keep = (event: KeyboardEvent) => {
    const active = document.activeElement
    if (active && active !== document.body && !root.contains(active)) return
    const key = earlyKey(event)
    if (key === null) return
    event.preventDefault()
    pushEarlyKey(early.keys, key)
  }
  const stop = () => {
    document.removeEventListener('keydown', keep, true)
    root.removeEventListener('focusin', ready)
    observer.disconnect()
  }
  const ready = () => {
    if (done || timer !== undefined) return
    const element = root.querySelector('.ProseMirror')
    const editor = editorOf(element)
    if (!editor || !element?.contains(document.activeElement)) return
    // The editor puts the caret at the end as it takes the focus; the keys follow in the next turn.
    timer = setTimeout(() => {
      done = true
      stop()
      typed()
      typeEarlyKeys(editor, early.keys.splice(0))
    }, 0)
  }
  const observer = new MutationObserver(ready)
  document.addEventListener('keydown', keep, true)
  root.addEventListener('focusin', ready)
  observer.observe(root, { childList: true, subtree: true })
  root.querySelector<HTMLElement>('.qy-note__doc--static')?.focus()
  ready()
  return () => {
    done = true
    clearTimeout(timer)
    stop()
  }
}

/** The note of one day: the note view, or its stand-in until the view's module is there. */
export function NoteSlot({ date, note }: NoteSlotProps) {
  const t = useT()
  const module = noteModule.use()
  const root = useRef<HTMLDivElement>(null)
  // What the user did before the module came; null while nothing.
  const early = useRef<EarlyInput | null>(null)
  const [, setWaiting] = useState(false)

  const want = useCallback(() => {
    if (!early.current) early.current = { keys: [] }
    setWaiting(true)
    noteModule.load().catch(() => undefined)
  }, [])

  useLayoutEffect(() => {
    if (module) markFirstDraw('note drawn')
  }, [module])

  // The view has come: what the stand-in took goes to it, once (what a hand-over cut short had not
  // typed yet stays for the next).
  useLayoutEffect(() => {
    const taken = early.current
    if (!module || !taken || !root.current) return
    return handOver(root.current, taken, () => {
      if (early.current === taken) early.current = null
    })
  }, [module])

  if (module) {
    const { NoteView } = module
    return (
      <div ref={root} className="qy-note-slot">
        <NoteView date={date} note={note} />
      </div>
    )
  }

  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const key = earlyKey(event.nativeEvent)
    if (key === null) return
    event.preventDefault()
    want()
    pushEarlyKey(early.current!.keys, key)
  }

  return (
    <div ref={root} className="qy-note-slot">
      <div className="qy-note__body">
        <div
          className="qy-note__doc qy-note__doc--waiting"
          role="textbox"
          aria-multiline="true"
          aria-readonly="false"
          aria-label={t('group.note')}
          aria-busy="true"
          tabIndex={0}
          onPointerDown={want}
          onFocus={want}
          onKeyDown={onKeyDown}
        />
      </div>
    </div>
  )
}
