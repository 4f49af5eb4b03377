// The inline editor's protocol, common to every editor in a row (a task's, a routine's, the add
// row's field): the title takes the focus when the editor is drawn; Enter, Escape and a press
// outside the row and outside any popover are the editor's, and keys during an input method's
// composition belong to the input method (useRowEditor).
//
// An editor of an item (useInlineEditor) opens in place of its row's body and ends once: it saves
// (Enter, a press outside, or any caller of the selection store's `commitEdit`) or is cancelled
// (Escape, delete). Saving first checks the title against the title rule: a title that is too long
// keeps the editor open with its error and the focus in the title. While it is open the editor
// publishes its commit as the selection store's `commitEdit`, and its row is kept in view while
// its controls grow in. Its fields live in a draft kept with the edited id (see editDraft): an
// editor drawn anew for the same item (its row moved to another group) carries on where the last
// one was, and the fields the user has not changed follow the item. When its row leaves the page
// the edit ends unsaved and the row is no longer the edited one: it comes back closed.
import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useReducer,
  useRef,
  useState,
  type KeyboardEvent,
  type RefObject,
} from 'react'
import { isComposing, isEnterKey, POPOVER_ATTR } from '../components'
import { titleTooLong } from '../lib'
import { growInProps } from '../model'
import type { CommitExtra, SelectionStore } from '../stores'
import { autosizeTextArea, oneLine } from './autosize'
import { changeDraft, dropDraft, holdDraft, shownFields, takeDraft, type Draft, type FocusMark } from './editDraft'
import { useRevealOnOpen } from './revealOnOpen'

/** True when the event's target lies inside the element with this row id or inside a popover. */
function insideRowOrPopover(target: EventTarget | null, rowId: string): boolean {
  if (!(target instanceof Element)) return false
  const row = target.closest('[data-row-id]')
  if (row && row.getAttribute('data-row-id') === rowId) return true
  return target.closest(`[${POPOVER_ATTR}]`) !== null
}

/** One edit's way out: the first of commit and cancel wins, every later call does nothing. */
interface EditSession<T> {
  commit(value: T): boolean
  cancel(): boolean
  finished(): boolean
}

export function createEditSession<T>(onCommit: (value: T) => void, onClose: () => void): EditSession<T> {
  let done = false
  return {
    commit(value) {
      if (done) return false
      done = true
      onClose()
      onCommit(value)
      return true
    },
    cancel() {
      if (done) return false
      done = true
      onClose()
      return true
    },
    finished: () => done,
  }
}

interface RowEditorHandlers {
  /** The row's `data-row-id`: a press inside it (or inside a popover) is the editor's own. */
  rowId: string
  /** Enter (not Shift+Enter in the note, nor Enter on a button when buttons take it). */
  enter(): void
  /** Escape. */
  escape(): void
  /** A press outside the row and outside any popover. */
  pressOutside(): void
  /** Enter on a button inside the editor is left to the button. */
  buttonsTakeEnter?: boolean
  /**
   * Where the focus and the caret go when the editor is drawn, read then; without a mark the title
   * takes the focus with the caret at its end.
   */
  focusAt?(): FocusMark | null
}

interface RowEditor {
  titleRef: RefObject<HTMLTextAreaElement | null>
  noteRef: RefObject<HTMLTextAreaElement | null>
  /** The editor's keys, on its root or on its field. */
  onKeyDown(e: KeyboardEvent<HTMLElement>): void
}

/**
 * The protocol of an editor in a row, with or without an item. The handlers of the latest render
 * are the ones called.
 */
export function useRowEditor(handlers: RowEditorHandlers): RowEditor {
  const titleRef = useRef<HTMLTextAreaElement>(null)
  const noteRef = useRef<HTMLTextAreaElement>(null)
  const latest = useRef(handlers)
  latest.current = handlers

  useLayoutEffect(() => {
    const mark = latest.current.focusAt?.() ?? null
    const el = mark?.field === 'note' ? noteRef.current : titleRef.current
    if (!el) return
    el.focus({ preventScroll: true })
    if (mark) el.setSelectionRange(mark.start, mark.end, mark.direction)
    else el.setSelectionRange(el.value.length, el.value.length)
  }, [])

  // A press outside the row and outside any popover, also one on another row (which opens that row
  // when released, or drags it).
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (!insideRowOrPopover(e.target, latest.current.rowId)) latest.current.pressOutside()
    }
    document.addEventListener('pointerdown', onPress, true)
    return () => document.removeEventListener('pointerdown', onPress, true)
  }, [])

  // Keys during an input method's composition belong to the input method (its Escape drops the
  // composition, not the edit).
  const onKeyDown = useCallback((e: KeyboardEvent<HTMLElement>) => {
    if (e.key === 'Escape') {
      if (isComposing(e)) return
      e.preventDefault()
      e.stopPropagation()
      latest.current.escape()
      return
    }
    if (!isEnterKey(e)) return
    if (latest.current.buttonsTakeEnter && e.target instanceof HTMLButtonElement) return
    if (e.shiftKey && e.target === noteRef.current) return
    e.preventDefault()
    e.stopPropagation()
    latest.current.enter()
  }, [])

  return { titleRef, noteRef, onKeyDown }
}

/** The fields every row editor has. */
interface EditorFields {
  title: string
  note: string
}

interface InlineEditorOptions<F extends EditorFields> {
  /** The row's `data-row-id` (the task's or the routine's id). */
  rowId: string
  selection: SelectionStore
  reduced: boolean
  /** The item's fields as they are now. */
  item: F
  /**
   * Saves the edit: the fields the user changed, with their values, and the extra fields of the
   * commit. Called at most once, after the editor has closed.
   */
  save(edited: Partial<F>, extra?: CommitExtra): void
  /**
   * Escape outside an input method's composition, before the editor is cancelled: answers true
   * when it handled the key itself (the editor stays open).
   */
  escape?(): boolean
  /** Enter on a button inside the editor is left to the button. */
  buttonsTakeEnter?: boolean
}

interface InlineEditor<F extends EditorFields> {
  /** What the editor shows: the user's changes over the item as it is now. */
  fields: F
  /** The user changed these fields. */
  change(patch: Partial<F>): void
  /** Editor state kept with the draft under `key` (a picker open), `initial` until first set. */
  kept<T>(key: string, initial: T): [T, (next: T) => void]
  root: RefObject<HTMLDivElement | null>
  titleRef: RefObject<HTMLTextAreaElement | null>
  noteRef: RefObject<HTMLTextAreaElement | null>
  /** Saves and closes; answers false when the title is too long (the editor stays open). */
  commit(extra?: CommitExtra): boolean
  /** Closes without saving. */
  cancel(): void
  /** The title's error is showing. */
  tooLong: boolean
  setTooLong(tooLong: boolean): void
  /** The editor's keys, on its root. */
  onKeyDown(e: KeyboardEvent<HTMLElement>): void
  /** The grow-in of the editor's controls (props of a motion element). */
  controls: ReturnType<typeof growInProps> & { onAnimationComplete(): void }
}

/** Where the focus is inside the editor's text fields, if it is in one of them. */
function focusMark(title: HTMLTextAreaElement | null, note: HTMLTextAreaElement | null): FocusMark | null {
  const active = document.activeElement
  const field = active === title ? 'title' : active === note ? 'note' : null
  if (!field) return null
  const el = active as HTMLTextAreaElement
  return { field, start: el.selectionStart, end: el.selectionEnd, direction: el.selectionDirection ?? 'none' }
}

export function useInlineEditor<F extends EditorFields>(options: InlineEditorOptions<F>): InlineEditor<F> {
  const [, redraw] = useReducer((n: number) => n + 1, 0)
  const root = useRef<HTMLDivElement>(null)
  const latest = useRef(options)
  latest.current = options

  const id = options.rowId
  const [draft] = useState<Draft>(() => takeDraft(id))
  // Whether this editor carries on a draft an earlier editor drew.
  const [resumed] = useState(draft.drawn)
  const fields = shownFields(options.item, draft.edits as Partial<F>)
  const shown = useRef(fields)
  shown.current = fields

  const kept = <T,>(key: string, initial: T): [T, (next: T) => void] => [
    key in draft.kept ? (draft.kept[key] as T) : initial,
    (next: T) => {
      draft.kept[key] = next
      redraw()
    },
  ]
  const [tooLong, setTooLong] = kept('tooLong', false)

  const [session] = useState(() =>
    createEditSession<CommitExtra | undefined>(
      (extra) => latest.current.save({ ...(draft.edits as Partial<F>) }, extra),
      () => {
        dropDraft(id, draft)
        const { rowId, selection } = latest.current
        if (selection.getState().editing === rowId) selection.getState().edit(null)
      },
    ),
  )

  // Opening: the title takes the focus with the caret at its end. Carrying on: the focus and the
  // caret go back where they were (to the title when they were not in a text field).
  const { titleRef, noteRef, onKeyDown } = useRowEditor({
    rowId: id,
    buttonsTakeEnter: options.buttonsTakeEnter,
    focusAt: () => (resumed ? draft.focus : null),
    enter: () => commit(),
    escape: () => {
      if (!latest.current.escape?.()) cancel()
    },
    pressOutside: () => commit(),
  })

  const change = useCallback(
    (patch: Partial<F>) => {
      changeDraft(draft, shown.current, patch)
      redraw()
    },
    [draft],
  )

  const commit = useCallback(
    (extra?: CommitExtra): boolean => {
      if (session.finished()) return true
      if (titleTooLong(shown.current.title)) {
        setTooLong(true)
        titleRef.current?.focus({ preventScroll: true })
        return false
      }
      session.commit(extra)
      return true
    },
    // setTooLong writes to the draft, which lives as long as this editor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [session],
  )
  const cancel = useCallback(() => void session.cancel(), [session])

  // Publish the commit while mounted; remove it only when it is still ours.
  useEffect(() => {
    const fn = (extra?: CommitExtra) => commit(extra)
    const store = latest.current.selection
    store.getState().setCommitEdit(fn)
    return () => {
      if (store.getState().commitEdit === fn) store.getState().setCommitEdit(null)
    }
  }, [commit])

  // Hold the draft while on screen. Going, note where the focus and caret were, for an editor
  // that takes the draft up in the same update (the row drawn again elsewhere on the page). When
  // none does, the row has left the page and the edit ends unsaved: the row is no longer the
  // edited one (unless it already ended with a commit or cancel).
  useLayoutEffect(() => {
    const release = holdDraft(id, draft, () => void session.cancel())
    return () => {
      draft.focus = focusMark(titleRef.current, noteRef.current)
      release()
    }
  }, [id, draft, session])

  // The text areas fit their text, also when it changes elsewhere.
  useLayoutEffect(() => {
    autosizeTextArea(titleRef.current)
    autosizeTextArea(noteRef.current)
  }, [fields.title, fields.note])

  // An editor that carries on is there at its full size at once: only an opening grows in.
  const still = options.reduced || resumed
  const grownIn = useRevealOnOpen(root, !still)

  return {
    fields,
    change,
    kept,
    root,
    titleRef,
    noteRef,
    commit,
    cancel,
    tooLong,
    setTooLong,
    onKeyDown,
    controls: { ...growInProps(still), onAnimationComplete: grownIn },
  }
}

interface EditorTitleProps {
  editor: Pick<InlineEditor<EditorFields>, 'titleRef' | 'tooLong' | 'setTooLong'>
  label: string
  /** The text of the title's error. */
  error: string
  value: string
  /** The typed title, its line breaks made spaces. */
  onChange(title: string): void
}

/** The editor's title: a growing one-line text area with the title rule's error under it. */
export function EditorTitle({ editor, label, error, value, onChange }: EditorTitleProps) {
  const errorId = 'qy-ed' + useId().replace(/[^A-Za-z0-9]/g, '')
  const { tooLong, setTooLong } = editor
  return (
    <>
      <textarea
        ref={editor.titleRef}
        rows={1}
        className="qy-editor__title"
        aria-label={label}
        aria-invalid={tooLong || undefined}
        aria-describedby={tooLong ? errorId : undefined}
        value={value}
        onChange={(e) => {
          const next = oneLine(e.target.value)
          onChange(next)
          if (tooLong && !titleTooLong(next)) setTooLong(false)
          autosizeTextArea(e.target)
        }}
      />
      {tooLong ? (
        <p id={errorId} className="qy-row__error" role="alert">
          {error}
        </p>
      ) : null}
    </>
  )
}

interface EditorNoteProps {
  editor: Pick<InlineEditor<EditorFields>, 'noteRef'>
  label: string
  placeholder: string
  value: string
  onChange(note: string): void
}

/** The editor's note: a growing text area in the caption style. */
export function EditorNote({ editor, label, placeholder, value, onChange }: EditorNoteProps) {
  return (
    <textarea
      ref={editor.noteRef}
      rows={1}
      className="qy-editor__note"
      aria-label={label}
      placeholder={placeholder}
      value={value}
      onChange={(e) => {
        onChange(e.target.value)
        autosizeTextArea(e.target)
      }}
    />
  )
}
