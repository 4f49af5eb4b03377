// The day's note: shown at once as a static rendering, turned into the editor once the page has
// settled (or at once when the user presses or tabs into it), saved as the user types.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { Editor, type Content } from '@tiptap/core'
import type { Node as PMNode } from '@tiptap/pm/model'
import { Selection } from '@tiptap/pm/state'
import { Placeholder } from '@tiptap/extensions'
import { flushSync } from 'react-dom'
import { useIsPresent } from 'motion/react'
import type { Note } from '../backend'
import { useT } from '../i18n'
import { isLinkModifier, noteBehaviourExtension } from './behaviour'
import { noteSaveAdapter, useNoteContext } from './context'
import { whenIdle } from './idle'
import { openNoteLink } from './links'
import { caretPointAt, pressTarget, type PressTarget } from './pressTarget'
import { quietenAutolink } from './quietAutolink'
import { readNote, readNoteIn } from './reader'
import { claimDraftRecovery, recoverDrafts } from './recovery'
import { noteSchemaExtensions, withFixedMarkup } from './schema'
import { taskItemNodeView } from './taskItem'
import { showStaticNote } from './staticRender'
import { useAutosave } from './useAutosave'
import { serializeNote } from './writer'
import './pageContext'
import './NoteView.css'

/** Wait after the view appears before the editor mounts (then the next idle moment). */
export const SETTLE_MS = 150
const IDLE_TIMEOUT_MS = 300

interface NoteViewProps {
  /** The day, "YYYY-MM-DD". */
  date: string
  /** The day's note as the day cache holds it. */
  note: Note
}

/**
 * What asked for the editor before it was there. A press carries what it asks of the editor when
 * the static note could tell (`target`, found in the static rendering of `text`).
 */
type PendingActivation =
  | { kind: 'focus' }
  | { kind: 'press'; x: number; y: number; checkbox: boolean; target?: { text: string; at: PressTarget } | null }

/**
 * Puts newer text into a mounted editor without saving it again: nothing happens when the editor
 * already writes that text; otherwise the content is replaced and the selection put back, clamped
 * to the new document.
 */
export function applyExternalNote(editor: Editor, text: string): void {
  if (editor.isDestroyed || serializeNote(editor.state.doc) === text) return
  const { from, to } = editor.state.selection
  editor.commands.setContent(readNoteIn(text, editor.schema), { emitUpdate: false })
  try {
    const size = editor.state.doc.content.size
    editor.commands.setTextSelection({ from: Math.min(from, size), to: Math.min(to, size) })
  } catch {
    // The selection stays where the new content put it.
  }
}

/**
 * Applies what asked for the editor: focus at the end, or the caret where the press was (and the
 * pressed box toggled). `passClick` lets the click that toggles the box through.
 */
function applyActivation(editor: Editor, pending: PendingActivation, passClick: (click: () => void) => void = (c) => c()): void {
  if (pending.kind === 'focus') {
    editor.commands.focus('end')
    return
  }
  let pos: number | null = null
  try {
    pos = editor.view.posAtCoords({ left: pending.x, top: pending.y })?.pos ?? null
  } catch {
    pos = null
  }
  if (pos === null) {
    editor.commands.focus('end')
  } else {
    // The editor's own focus command waits a frame before it focuses; a press focuses at once, so
    // that keys typed right after it reach the editor.
    editor.commands.setTextSelection(pos)
    editor.view.focus()
  }
  if (!pending.checkbox) return
  const element = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(pending.x, pending.y) : null
  if (element instanceof HTMLInputElement && element.type === 'checkbox' && editor.view.dom.contains(element)) {
    passClick(() => element.click())
  }
}

/**
 * Applies a press whose target the static note found: the caret there (and the task toggled) in
 * one step, and the editor focused at once, before it has been drawn: nothing here needs its
 * layout.
 */
function applyPressTarget(editor: Editor, at: PressTarget): boolean {
  const { state } = editor.view
  const size = state.doc.content.size
  if (at.pos < 0 || at.pos > size) return false
  const tr = state.tr
  if (at.toggle !== null) {
    const item = tr.doc.nodeAt(at.toggle)
    if (item?.type.name !== 'taskItem') return false
    tr.setNodeMarkup(at.toggle, undefined, { ...item.attrs, checked: !item.attrs.checked })
  }
  tr.setSelection(Selection.near(tr.doc.resolve(at.pos)))
  editor.view.dispatch(tr)
  editor.view.focus()
  return true
}

/**
 * The press that mounted the editor ends in a click, and that click may land on the box the press
 * toggles (before or after it is toggled): it must not toggle it again. Only that press's click is
 * held back: a click that has not come within a second, or by the next press, never will. Answers
 * how to let the toggling click itself through.
 */
function swallowNextBoxClick(root: HTMLElement): (click: () => void) => void {
  let passing = false
  const onClick = (event: MouseEvent) => {
    if (passing) return
    stop()
    const target = event.target
    if (target instanceof HTMLInputElement && target.type === 'checkbox') {
      event.preventDefault()
      event.stopPropagation()
    }
  }
  const timer = setTimeout(() => stop(), 1000)
  const stop = () => {
    clearTimeout(timer)
    root.removeEventListener('click', onClick, true)
    window.removeEventListener('pointerdown', stop, true)
  }
  root.addEventListener('click', onClick, true)
  // Added while the mounting press may still be on its way: the window's capture phase is behind it.
  window.addEventListener('pointerdown', stop, true)
  return (click) => {
    passing = true
    try {
      click()
    } finally {
      passing = false
    }
  }
}

/** What a note's editor calls back: set by the component that shows it, read when it calls. */
interface EditorHooks {
  label: string
  placeholder: string
  /** The document changed (a keystroke, a toggled box, a paste). */
  onUpdate: (doc: PMNode) => void
  onBlur: () => void
}

/**
 * The note's editor for `markdown`, made without its view (mounted later, into the page): the
 * document read for the static showing, copied into the editor's own schema (known only here).
 */
function createNoteEditor(markdown: string, hooks: React.RefObject<EditorHooks>): Editor {
  return new Editor({
    element: null,
    extensions: [
      ...noteSchemaExtensions(),
      Placeholder.configure({ placeholder: () => hooks.current.placeholder, showOnlyWhenEditable: false }),
      noteBehaviourExtension,
    ],
    content: null,
    onBeforeCreate: ({ editor: ed }) => {
      // Task items take their view directly (the framework's wrapper works out attributes that
      // view never reads, for each of a long note's items).
      const nodeViews = { ...ed.extensionManager.nodeViews, taskItem: taskItemNodeView }
      Object.defineProperty(ed.extensionManager, 'nodeViews', { value: nodeViews, configurable: true })
      withFixedMarkup(ed.schema)
      // The editor takes a document of its schema as it is (its options are typed for JSON and HTML).
      ed.setOptions({ content: readNoteIn(markdown, ed.schema) as unknown as Content })
    },
    injectCSS: false,
    // Nothing here listens for deletions: without the extension that reports them, no keystroke
    // queues a task that replays its change.
    enableCoreExtensions: { delete: false },
    enableInputRules: true,
    enablePasteRules: true,
    editorProps: {
      attributes: () => ({
        class: 'qy-note__doc',
        role: 'textbox',
        'aria-multiline': 'true',
        'aria-label': hooks.current.label,
        spellcheck: 'true',
      }),
    },
    // The view takes its plugins as it is made, so the autolinking is quietened then.
    onMount: ({ editor: ed }) => quietenAutolink(ed.state.plugins),
    onUpdate: ({ editor: ed }) => hooks.current.onUpdate(ed.state.doc),
    onBlur: () => hooks.current.onBlur(),
  })
}

/** The editors whose view has been made. */
const withView = new WeakSet<Editor>()
/** The editors handed to the page to be shown (each goes with the component that shows it). */
const shownEditors = new WeakSet<Editor>()

/**
 * Makes the editor's view, once, in an element of its own (the note's editor component moves it
 * into the page). A long note's view is thousands of elements: made ahead, out of the page, it leaves the
 * press that shows it only to put it in place.
 */
function mountOnce(editor: Editor): Editor {
  if (!withView.has(editor)) {
    withView.add(editor)
    editor.mount(document.createElement('div'))
  }
  return editor
}

interface NoteEditorProps {
  markdown: string
  /** The editor for a note text with its view (made ahead for that text, or made now), calling back through `hooks`. */
  editorFor: (markdown: string) => Editor
  hooks: React.RefObject<EditorHooks>
  label: string
  placeholder: string
  pending: React.RefObject<PendingActivation | null>
  /** The text changed at `typedAt` (Date.now()); called after the keystroke's frame, or sooner through `source`. */
  onChange: (markdown: string, typedAt: number) => void
  /** The text changed at `typedAt` and waits to be handed over (a waiting save waits on). */
  onTyping: (typedAt: number) => void
  /** Where the editor registers the function that passes its text on at once. */
  source: TextSource
  onBlur: () => void
  onEditor: (editor: Editor | null) => void
}

/** How the autosave takes the editor's text when it cannot wait (a save, a newer note, leaving). */
interface TextSource {
  set(take: () => void): void
  release(take: () => void): void
}

/** The least time between two hand-overs of the editor's text while the user types on. */
export const HAND_OVER_MS = 300
/** The most time between two hand-overs while the user types on (the draft lags at most this). */
export const MAX_HAND_OVER_MS = 2000
/** The share of the typing time a hand-over may take: a slow one spaces the next out. */
const HAND_OVER_SHARE = 0.1

/**
 * The least time between two hand-overs after one that took `costMs`: HAND_OVER_MS, or longer
 * where turning the note into Markdown and keeping its draft take long (a large note, a slow
 * engine), so that they take at most a tenth of the main thread while the user types; never more
 * than MAX_HAND_OVER_MS.
 */
export function handOverSpacing(costMs: number): number {
  if (!Number.isFinite(costMs) || costMs <= 0) return HAND_OVER_MS
  return Math.min(MAX_HAND_OVER_MS, Math.max(HAND_OVER_MS, costMs / HAND_OVER_SHARE))
}

/**
 * After the next frame is drawn, `wait` ms from now at the earliest (or `wait` + 100 ms, where
 * frames do not come, as in a hidden page). Answers a cancel function.
 */
function afterNextFrame(run: () => void, wait: number): () => void {
  let task: ReturnType<typeof setTimeout> | null = null
  let frame: number | null = null
  let done = false
  const go = () => {
    if (done) return
    cancel()
    run()
  }
  const start = setTimeout(() => {
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(() => (task = setTimeout(go, 0)))
  }, wait)
  const fallback = setTimeout(go, wait + 100)
  const cancel = () => {
    done = true
    clearTimeout(start)
    if (frame !== null) cancelAnimationFrame(frame)
    if (task !== null) clearTimeout(task)
    clearTimeout(fallback)
  }
  return cancel
}

function NoteEditor({ markdown, editorFor, hooks, label, placeholder, pending, onChange, onTyping, source, onBlur, onEditor }: NoteEditorProps) {
  const latest = useRef({ label, placeholder, onChange, onTyping, onBlur })
  latest.current = { label, placeholder, onChange, onTyping, onBlur }
  // The editor takes its content once, when it is made: the document read for the static showing,
  // copied into the editor's own schema (known only then). A render must not read the note again.
  const [initialMarkdown] = useState(markdown)

  // The text goes on after the keystroke's frame, and while the user types on at most every
  // HAND_OVER_MS, or less often where that work is slow (handOverSpacing): turning a large note
  // into Markdown and keeping its draft take longer than a frame. The document is kept as it was
  // (documents do not change). A save, a newer note or leaving takes the text at once; the save
  // still counts from the last keystroke.
  const waiting = useRef<{ doc: PMNode; at: number; cancel: () => void } | null>(null)
  const handedAt = useRef(-Infinity)
  const spacing = useRef(HAND_OVER_MS)
  const take = useCallback(() => {
    const w = waiting.current
    if (!w) return
    waiting.current = null
    w.cancel()
    const start = performance.now()
    try {
      latest.current.onChange(serializeNote(w.doc), w.at)
    } finally {
      handedAt.current = performance.now()
      spacing.current = handOverSpacing(handedAt.current - start)
    }
  }, [])
  const changed = useCallback(
    (doc: PMNode) => {
      const at = Date.now()
      if (waiting.current) {
        waiting.current.doc = doc
        waiting.current.at = at
      } else {
        const wait = Math.max(0, handedAt.current + spacing.current - performance.now())
        waiting.current = { doc, at, cancel: afterNextFrame(take, wait) }
      }
      latest.current.onTyping(at)
    },
    [take],
  )
  useEffect(() => {
    source.set(take)
    return () => {
      take()
      source.release(take)
    }
  }, [source, take])
  hooks.current = { label, placeholder, onUpdate: changed, onBlur: () => latest.current.onBlur() }
  // The editor's view is made as the component first renders, so that the press that asked for
  // it finds it.
  const [editor] = useState(() => editorFor(initialMarkdown))
  // Gone with the component, a moment later (strict mode mounts a component twice: the second
  // mount keeps the editor).
  const mounts = useRef(0)
  useEffect(() => {
    const mount = ++mounts.current
    return () => {
      setTimeout(() => {
        if (mounts.current === mount && !editor.isDestroyed) editor.destroy()
      }, 1)
    }
  }, [editor])

  useEffect(() => {
    onEditor(editor)
    return () => onEditor(null)
  }, [editor, onEditor])

  // The view, made out of the page, goes into its place here, before the press that asked for it
  // is applied. It leaves the page with this component, and goes with its editor.
  const place = useRef<HTMLDivElement | null>(null)
  useLayoutEffect(() => {
    const host = place.current
    if (!host || editor.isDestroyed || editor.view.dom.parentNode === host) return
    host.append(editor.view.dom)
    editor.view.updateRoot()
  }, [editor])

  // The editor is in the page now: apply the press or focus that asked for it, once. A press whose
  // target the static note found is applied at once, so that keys typed right after it reach the
  // editor. Otherwise what lies under the press is known once the new editor has been drawn (the
  // browser settles that when it draws), so the press waits for that frame.
  useLayoutEffect(() => {
    const activation = pending.current
    pending.current = null
    if (!editor || !activation) return
    if (activation.kind === 'focus') {
      applyActivation(editor, activation)
      return
    }
    const passClick = activation.checkbox ? swallowNextBoxClick(editor.view.dom) : undefined
    const target = activation.target
    if (target && target.text === initialMarkdown && applyPressTarget(editor, target.at)) return
    afterNextFrame(() => {
      if (!editor.isDestroyed) applyActivation(editor, activation, passClick)
    }, 0)
  }, [editor, pending, initialMarkdown])

  // Tabbing into the note puts the caret at its end, as tabbing into the static note does (the
  // browser would put it at the start).
  useEffect(() => {
    if (!editor || editor.isDestroyed) return
    let tabbing = false
    let timer: ReturnType<typeof setTimeout> | undefined
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab') return
      tabbing = true
      clearTimeout(timer)
      timer = setTimeout(() => (tabbing = false), 0)
    }
    const onFocus = () => {
      if (tabbing && !editor.isDestroyed) editor.commands.focus('end')
    }
    const dom = editor.view.dom
    document.addEventListener('keydown', onKeyDown, true)
    dom.addEventListener('focus', onFocus)
    return () => {
      clearTimeout(timer)
      document.removeEventListener('keydown', onKeyDown, true)
      dom.removeEventListener('focus', onFocus)
    }
  }, [editor])

  // A new language: the accessible label and the placeholder follow.
  useEffect(() => {
    if (!editor || editor.isDestroyed) return
    editor.view.dom.setAttribute('aria-label', label)
    editor.view.dispatch(editor.state.tr.setMeta('addToHistory', false))
  }, [editor, label, placeholder])

  return <div ref={place} className="qy-note__editor" />
}

/**
 * Takes the static note out of the layout before it leaves the page: a long note's markup leaves
 * far faster once it is no longer laid out (styles only are brought up to date here; nothing is
 * laid out, so the page keeps its scroll position until the editor stands in the same place).
 */
function retireStatic(element: HTMLElement | null): void {
  if (!element || !element.isConnected) return
  element.style.display = 'none'
  void getComputedStyle(element).display
}

function NoteViewBody({ date, note }: NoteViewProps) {
  const t = useT()
  const context = useNoteContext()
  const label = t('group.note')
  const placeholder = t('note.placeholder')
  const adapter = useMemo(() => noteSaveAdapter(context, date), [context, date])
  const stored = useMemo(() => ({ content: note.contentMd, rev: note.rev }), [note.contentMd, note.rev])
  const { controller, initial, change, flush, failed } = useAutosave({ key: date, stored, ...adapter })
  const typing = useCallback((typedAt: number) => controller.typing(typedAt), [controller])
  const source = useMemo<TextSource>(
    () => ({ set: (take) => controller.setPendingSource(take), release: (take) => controller.releasePendingSource(take) }),
    [controller],
  )
  const present = useIsPresent()

  const [shown, setShown] = useState(initial)
  const [mounted, setMounted] = useState(false)
  const pending = useRef<PendingActivation | null>(null)
  const editorRef = useRef<Editor | null>(null)
  const hooks = useRef<EditorHooks>({ label, placeholder, onUpdate: () => {}, onBlur: () => {} })

  // The editor is made ahead, without its view, once the page has settled: what a press then
  // waits for is the view alone. It is made again if the note's text changed meanwhile.
  const prepared = useRef<{ text: string; editor: Editor } | null>(null)
  const editorFor = useCallback((text: string): Editor => {
    const made = prepared.current
    // (An editor without its view counts as destroyed: one made ahead is destroyed only here and
    // as the view goes.)
    if (made && made.text === text && (!withView.has(made.editor) || !made.editor.isDestroyed)) return made.editor
    if (made && !shownEditors.has(made.editor)) made.editor.destroy()
    prepared.current = { text, editor: createNoteEditor(text, hooks) }
    return prepared.current.editor
  }, [])
  const showEditor = useCallback(
    (text: string): Editor => {
      const editor = mountOnce(editorFor(text))
      shownEditors.add(editor)
      return editor
    },
    [editorFor],
  )
  // One made ahead and never shown goes with the view (a shown one goes with its component).
  useEffect(
    () => () => {
      const made = prepared.current
      prepared.current = null
      if (made && !shownEditors.has(made.editor)) made.editor.destroy()
    },
    [],
  )
  const staticRef = useRef<HTMLDivElement | null>(null)

  // Text from elsewhere (a merge, a newer stored note) shows in whichever form is up.
  useEffect(() => {
    const replace = (text: string) => {
      setShown(text)
      const editor = editorRef.current
      if (editor) applyExternalNote(editor, text)
    }
    controller.setReplaceHandler(replace)
    return () => controller.releaseReplaceHandler(replace)
  }, [controller])

  // Drafts left by an earlier page, once per page load.
  useEffect(() => {
    if (claimDraftRecovery()) whenIdle(() => void recoverDrafts(context), IDLE_TIMEOUT_MS)
  }, [context])

  // Leaving (an exit animation has begun): save what is unsaved.
  useEffect(() => {
    if (!present) void controller.flush()
  }, [present, controller])

  // The editor mounts once the page has settled.
  useEffect(() => {
    if (mounted || !present) return
    let cancelIdle: (() => void) | null = null
    let viewTimer: ReturnType<typeof setTimeout> | undefined
    const timer = setTimeout(() => {
      // The editor, then its view in a task of its own (each a long note's work).
      const editor = editorFor(controller.local)
      viewTimer = setTimeout(() => {
        if (prepared.current?.editor === editor) mountOnce(editor)
      }, 0)
      cancelIdle = whenIdle(() => {
        // In one step: no frame may show the page without the note.
        retireStatic(staticRef.current)
        flushSync(() => setMounted(true))
      }, IDLE_TIMEOUT_MS)
    }, SETTLE_MS)
    return () => {
      clearTimeout(timer)
      clearTimeout(viewTimer)
      cancelIdle?.()
    }
  }, [mounted, present, editorFor, controller])

  // A long note first shows what a window holds; the rest follows once that has been drawn.
  useLayoutEffect(() => {
    if (mounted || !staticRef.current) return
    const rest = showStaticNote(staticRef.current, shown, placeholder)
    return rest ? afterNextFrame(rest, 0) : undefined
  }, [mounted, shown, placeholder])

  // Called from the static note's own events, which React renders before the task ends: no frame
  // shows the page without the note.
  const activate = useCallback((activation: PendingActivation) => {
    pending.current = activation
    retireStatic(staticRef.current)
    setMounted(true)
  }, [])

  const onStaticPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return
    const target = event.target instanceof Element ? event.target : null
    event.preventDefault()
    // With the modifier, a press on a link is left to its click (which opens it); the note keeps
    // its static form and the focus stays where it was.
    if (target?.closest('a[href]') && isLinkModifier(event)) return
    const checkbox = target instanceof HTMLInputElement && target.type === 'checkbox'
    // Where the press goes, read from the static note while it is still laid out.
    const root = event.currentTarget
    const text = controller.local
    let at: PressTarget | null = null
    if (text === shown) {
      try {
        at = pressTarget(root, readNote(text), checkbox ? null : caretPointAt(event.clientX, event.clientY), checkbox ? target : null)
      } catch {
        at = null
      }
    }
    activate({ kind: 'press', x: event.clientX, y: event.clientY, checkbox, target: at ? { text, at } : null })
  }

  const onStaticClick = (event: React.MouseEvent<HTMLDivElement>) => {
    const target = event.target instanceof Element ? event.target : null
    const link = target?.closest('a[href]')
    if (link || target instanceof HTMLInputElement) event.preventDefault()
    if (link && isLinkModifier(event)) void openNoteLink(link.getAttribute('href') ?? '')
  }

  const onStaticAuxClick = (event: React.MouseEvent<HTMLDivElement>) => {
    if (event.target instanceof Element && event.target.closest('a[href]')) event.preventDefault()
  }

  const onStaticFocus = () => {
    if (!pending.current) activate({ kind: 'focus' })
  }

  const onEditor = useCallback((editor: Editor | null) => {
    editorRef.current = editor
  }, [])

  return (
    <div className="qy-note-view" data-note-date={date}>
      <div className="qy-note__body">
        {mounted ? (
          <NoteEditor
            markdown={controller.local}
            editorFor={showEditor}
            hooks={hooks}
            label={label}
            placeholder={placeholder}
            pending={pending}
            onChange={change}
            onTyping={typing}
            source={source}
            onBlur={() => void flush()}
            onEditor={onEditor}
          />
        ) : (
          <div
            ref={staticRef}
            className="qy-note__doc qy-note__doc--static"
            role="textbox"
            aria-multiline="true"
            aria-readonly="false"
            aria-label={label}
            tabIndex={0}
            onPointerDown={onStaticPointerDown}
            onClick={onStaticClick}
            onAuxClick={onStaticAuxClick}
            onFocus={onStaticFocus}
          />
        )}
      </div>
      <p className="qy-note__status" role="status">
        {failed ? t('note.saveFailed') : null}
      </p>
    </div>
  )
}

/** The note of one day. A new date starts over: static first, its own autosave controller. */
export function NoteView(props: NoteViewProps) {
  return <NoteViewBody key={props.date} {...props} />
}
