// The note view in a DOM: static rendering, when the editor comes, what a press or a key does,
// saving, links, paste and draft recovery.
import { act, StrictMode, type ReactElement } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Editor } from '@tiptap/core'
import { EditorView } from '@tiptap/pm/view'
import type { Day, Note, NoteSaveResult } from '../backend'
import { localeStore } from '../i18n'
import { clearAutosaveRegistry, findAutosaveController } from './autosave'
import { noteContext, type NoteContextValue } from './context'
import { DRAFT_PREFIX } from './drafts'
import { setLinkOpener } from './links'
import { HAND_OVER_MS, MAX_HAND_OVER_MS, NoteView, SETTLE_MS, applyExternalNote, handOverSpacing } from './NoteView'
import { noteMarkdownReader } from './reader'
import { resetDraftRecovery } from './recovery'
import { clearStaticNoteCache, renderStaticNote, staticNoteFragment, STATIC_CACHE_SIZE } from './staticRender'

;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

const DATE = '2025-03-12'

/** A backend holding one note per date, answering saves by expected revision. */
function fakeBackend(initial: Record<string, { content: string; rev: number }> = {}) {
  const notes = new Map(Object.entries(initial))
  const note = (date: string): Note => {
    const n = notes.get(date) ?? { content: '', rev: 0 }
    return { date, contentMd: n.content, rev: n.rev, updatedAt: '2025-03-12 09:00:00', updatedBy: 'user' }
  }
  const backend = {
    failing: false,
    noteSave: vi.fn(async (date: string, content: string, expectedRev: number): Promise<NoteSaveResult> => {
      if (backend.failing) throw new Error('backend down')
      const current = notes.get(date) ?? { content: '', rev: 0 }
      if (current.rev !== expectedRev) return { status: 'conflict', current: note(date) }
      if (current.content !== content) notes.set(date, { content, rev: current.rev + 1 })
      return { status: 'saved', note: note(date) }
    }),
    dayGet: vi.fn(async (date: string) => ({ date, note: note(date) }) as unknown as Day),
    note,
    write(date: string, content: string) {
      notes.set(date, { content, rev: (notes.get(date)?.rev ?? 0) + 1 })
      return note(date)
    },
  }
  return backend
}

let host: HTMLDivElement
let root: Root
let backend: ReturnType<typeof fakeBackend>
let context: NoteContextValue

const view = () => host.querySelector('.qy-note-view') as HTMLElement
const staticDoc = () => host.querySelector('.qy-note__doc--static') as HTMLElement | null
const editorDom = () => host.querySelector('.ProseMirror') as HTMLElement | null
const editorOf = () => (editorDom() as unknown as { editor?: Editor } | null)?.editor as Editor

function show(note: Note, element?: (note: Note) => ReactElement) {
  return act(async () => {
    root.render(
      <noteContext.Provider value={context}>{element ? element(note) : <NoteView date={note.date} note={note} />}</noteContext.Provider>,
    )
  })
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))

beforeEach(() => {
  // No idle callbacks (as in WebKitGTK) unless a test installs them.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame'] })
  localStorage.clear()
  localeStore.getState().setLocale('en')
  clearAutosaveRegistry()
  clearStaticNoteCache()
  resetDraftRecovery()
  backend = fakeBackend({ [DATE]: { content: '# Today\n\n- [ ] Ask Sam\n- [x] Book the room\n\nSee [the plan](https://example.com/plan).', rev: 3 } })
  context = { backend, refreshDay: vi.fn() }
  host = document.createElement('div')
  document.body.append(host)
  root = createRoot(host)
})

afterEach(async () => {
  await act(async () => root.unmount())
  host.remove()
  setLinkOpener(null)
  delete (window as { requestIdleCallback?: unknown }).requestIdleCallback
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('static rendering', () => {
  it('draws the note with the schema\'s own markup: headings one step down, boxes out of reach, safe links', async () => {
    await show(backend.note(DATE))
    const doc = staticDoc()!
    expect(doc.getAttribute('role')).toBe('textbox')
    expect(doc.getAttribute('aria-multiline')).toBe('true')
    expect(doc.getAttribute('aria-readonly')).toBe('false')
    expect(doc.getAttribute('aria-label')).toBe('Note')
    expect(doc.tabIndex).toBe(0)
    expect(doc.parentElement!.className).toBe('qy-note__body')
    expect(doc.querySelector('h3')!.getAttribute('data-level')).toBe('1')
    const boxes = [...doc.querySelectorAll('input[type="checkbox"]')] as HTMLInputElement[]
    expect(boxes.map((b) => [b.checked, b.getAttribute('tabindex'), b.getAttribute('aria-hidden')])).toEqual([
      [false, '-1', 'true'],
      [true, '-1', 'true'],
    ])
    const link = doc.querySelector('a')!
    expect(link.getAttribute('href')).toBe('https://example.com/plan')
    expect(link.getAttribute('rel')).toBe('noopener noreferrer nofollow')
    expect(link.hasAttribute('target')).toBe(false)
    expect(editorDom()).toBeNull()
  })

  it('shows the placeholder in an empty note', async () => {
    await show({ ...backend.note('2025-03-13') })
    const p = staticDoc()!.querySelector('p')!
    expect(p.className).toBe('is-empty is-editor-empty')
    expect(p.getAttribute('data-placeholder')).toBe('Write something…')
    expect(p.innerHTML).toBe('<br class="ProseMirror-trailingBreak">')
  })

  it('builds elements, never HTML text, so markup in a note stays text', () => {
    const parsed: string[] = []
    const inner = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML')!
    vi.spyOn(Element.prototype, 'insertAdjacentHTML').mockImplementation(() => parsed.push('insertAdjacentHTML'))
    Object.defineProperty(Element.prototype, 'innerHTML', {
      ...inner,
      set(value: string) {
        parsed.push(value)
        inner.set!.call(this, value)
      },
    })
    try {
      const fragment = renderStaticNote('<img src=x onerror=alert(1)> <b>bold</b>\n\n[x](javascript:alert(1)) <a href="javascript:y">z</a>', '')
      expect(parsed).toEqual([])
      const holder = document.createElement('div')
      holder.append(fragment)
      expect(holder.querySelector('img, b, script')).toBeNull()
      expect([...holder.querySelectorAll('a')]).toEqual([])
      expect(holder.textContent).toContain('<img src=x onerror=alert(1)>')
    } finally {
      Object.defineProperty(Element.prototype, 'innerHTML', inner)
    }
  })

  it('draws a long note\'s first part at once and the rest after the next frame', async () => {
    const text = `# Tasks\n\n${'- [ ] follow up\n'.repeat(200)}`
    await show(backend.write(DATE, text))
    const first = staticDoc()!.querySelectorAll('li').length
    expect(first).toBeGreaterThan(0)
    expect(first).toBeLessThan(200)
    await advance(20)
    expect(staticDoc()!.querySelectorAll('li')).toHaveLength(200)
    const holder = document.createElement('div')
    holder.append(renderStaticNote(text, 'Write something…'))
    expect(staticDoc()!.innerHTML).toBe(holder.innerHTML)
  })

  it('keeps 32 renderings, the oldest going first, and hands out copies', () => {
    const first = staticNoteFragment('first', 'p')
    expect(renderStaticNote('first', 'p')).not.toBe(first)
    expect(staticNoteFragment('first', 'p')).toBe(first)
    expect(staticNoteFragment('first', 'other placeholder')).not.toBe(first)
    for (let i = 0; i < STATIC_CACHE_SIZE - 2; i++) staticNoteFragment(`note ${i}`, 'p')
    // A hit does not make "first" younger: one more note pushes it out.
    expect(staticNoteFragment('first', 'p')).toBe(first)
    staticNoteFragment('one more', 'p')
    expect(staticNoteFragment('first', 'p')).not.toBe(first)
  })
})

describe('the editor', () => {
  it('comes 150 ms after the view, at the next zero-delay turn where idle callbacks are missing', async () => {
    await show(backend.note(DATE))
    await advance(SETTLE_MS - 1)
    expect(editorDom()).toBeNull()
    await advance(1)
    expect(editorDom()).toBeNull()
    await advance(5)
    const dom = editorDom()!
    expect(dom.classList.contains('qy-note__doc')).toBe(true)
    expect(dom.getAttribute('role')).toBe('textbox')
    expect(dom.getAttribute('aria-label')).toBe('Note')
    expect(dom.getAttribute('spellcheck')).toBe('true')
    expect(staticDoc()).toBeNull()
    expect(dom.querySelector('h3[data-level="1"]')).not.toBeNull()
    expect(dom.querySelector('input[type="checkbox"]')!.getAttribute('aria-label')).toBe('Ask Sam')
  })

  it('waits for an idle moment (at most 300 ms) where there are idle callbacks', async () => {
    let idle: (() => void) | null = null
    const requestIdleCallback = vi.fn((run: () => void) => ((idle = run), 1))
    Object.assign(window, { requestIdleCallback, cancelIdleCallback: vi.fn() })
    await show(backend.note(DATE))
    await advance(SETTLE_MS + 50)
    expect(requestIdleCallback).toHaveBeenCalledWith(expect.any(Function), { timeout: 300 })
    expect(editorDom()).toBeNull()
    await act(async () => idle!())
    expect(editorDom()).not.toBeNull()
  })

  it('mounts at once where the user presses, default prevented, and focuses', async () => {
    await show(backend.note(DATE))
    const press = new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: 10 })
    await act(async () => void staticDoc()!.querySelector('p')!.dispatchEvent(press))
    expect(press.defaultPrevented).toBe(true)
    expect(editorDom()).not.toBeNull()
    // The caret goes where the press was once the editor has been drawn.
    await advance(120)
    expect(editorOf().isFocused).toBe(true)
  })

  it('focuses the editor as it puts the caret where the press was, not a frame later', async () => {
    // Keys typed right after the caret is placed must reach the editor.
    await show(backend.note(DATE))
    const at = vi.spyOn(EditorView.prototype, 'posAtCoords').mockReturnValue({ pos: 3, inside: -1, affinity: 0 })
    await act(async () => void staticDoc()!.querySelector('p')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: 10 })))
    for (let waited = 0; editorOf().state.selection.from !== 3; waited += 1) {
      expect(waited).toBeLessThan(200)
      await advance(1)
    }
    expect(at).toHaveBeenCalledWith({ left: 10, top: 10 })
    expect(editorOf().view.hasFocus()).toBe(true)
    expect(editorOf().state.selection.empty).toBe(true)
  })

  /** The note's first box once the editor is drawn. */
  const editorBox = () => editorDom()!.querySelectorAll('input[type="checkbox"]')[0] as HTMLInputElement

  /** Shows the stored note and presses its first box in the static view (the box under the pointer once the editor is there). */
  async function pressStaticBox() {
    await show(backend.note(DATE))
    vi.spyOn(document, 'elementFromPoint').mockImplementation(() => editorBox())
    const box = staticDoc()!.querySelectorAll('input[type="checkbox"]')[0]
    await act(async () => void box.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 5, clientY: 40 })))
  }

  it('toggles the task whose box was pressed in the static view, and saves it', async () => {
    await pressStaticBox()
    await advance(120)
    expect(editorBox().checked).toBe(true)
    await advance(600)
    expect(backend.noteSave).toHaveBeenCalledTimes(1)
    expect(backend.noteSave.mock.calls[0][1]).toContain('- [x] Ask Sam')
  })

  it('toggles a pressed box once when the press\'s own click lands on it before the editor is drawn', async () => {
    await pressStaticBox()
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    await act(async () => void editorBox().dispatchEvent(click))
    expect(click.defaultPrevented).toBe(true)
    await advance(120)
    expect(editorBox().checked).toBe(true)
    expect(editorOf().state.doc.child(1).child(0).attrs.checked).toBe(true)
  })

  it('lets a later press\'s click on a box through when the mounting press\'s own click never came', async () => {
    await pressStaticBox()
    await advance(120)
    expect(editorBox().checked).toBe(true)
    // A new press and its click on the same box, well within the second.
    await act(async () => void editorBox().dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0 })))
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    await act(async () => void editorBox().dispatchEvent(click))
    expect(click.defaultPrevented).toBe(false)
  })

  describe('where the static note tells what lies under a press', () => {
    /** The browser's caret under a point: `offset` into the static note's text node `text`. */
    function caretIn(text: string, offset: number) {
      const find = vi.fn(() => {
        const walker = document.createTreeWalker(staticDoc()!, NodeFilter.SHOW_TEXT)
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (node.nodeValue === text) return { offsetNode: node, offset }
        }
        return null
      })
      Object.defineProperty(document, 'caretPositionFromPoint', { value: find, configurable: true })
      return find
    }
    afterEach(() => void delete (document as { caretPositionFromPoint?: unknown }).caretPositionFromPoint)

    it('puts the caret there and focuses in the press\'s own step, without asking the editor\'s layout', async () => {
      await show(backend.note(DATE))
      const find = caretIn('Ask Sam', 4)
      const at = vi.spyOn(EditorView.prototype, 'posAtCoords')
      await act(async () => void staticDoc()!.querySelector('li p')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 30, clientY: 40 })))
      // No timer has run: keys typed now reach the editor at the right place.
      const editor = editorOf()
      expect(find).toHaveBeenCalledWith(30, 40)
      expect(at).not.toHaveBeenCalled()
      expect(editor.view.hasFocus()).toBe(true)
      const { $from, empty } = editor.state.selection
      expect(empty).toBe(true)
      expect($from.parent.textContent.slice($from.parentOffset)).toBe('Sam')
      expect(staticDoc()).toBeNull()
    })

    it('toggles the pressed box\'s task once, in the same step, and saves it', async () => {
      await show(backend.note(DATE))
      caretIn('Ask Sam', 0)
      const under = vi.spyOn(document, 'elementFromPoint')
      const box = staticDoc()!.querySelectorAll('input[type="checkbox"]')[1]
      await act(async () => void box.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 5, clientY: 60 })))
      const editor = editorOf()
      expect(editor.state.doc.child(1).child(1).attrs.checked).toBe(false)
      expect(editor.view.hasFocus()).toBe(true)
      expect(editor.state.selection.$from.parent.textContent).toBe('Book the room')
      // The press's own click lands on the editor's box: it must not toggle it back.
      const editorBox = editorDom()!.querySelectorAll('input[type="checkbox"]')[1] as HTMLInputElement
      const click = new MouseEvent('click', { bubbles: true, cancelable: true })
      await act(async () => void editorBox.dispatchEvent(click))
      expect(click.defaultPrevented).toBe(true)
      expect(editorBox.checked).toBe(false)
      expect(under).not.toHaveBeenCalled()
      await advance(700)
      expect(backend.noteSave).toHaveBeenCalledTimes(1)
      expect(backend.noteSave.mock.calls[0][1]).toContain('- [ ] Book the room')
    })
  })

  it('draws the note once when the editor mounts', async () => {
    const text = Array.from({ length: 40 }, (_, i) => `para ${i}`).join('\n\n') + '\n\n- [ ] task'
    await show(backend.write(DATE, text))
    const made: string[] = []
    const create = document.createElement.bind(document)
    vi.spyOn(document, 'createElement').mockImplementation((tag: string, options?: ElementCreationOptions) => {
      made.push(tag)
      return create(tag, options)
    })
    await act(async () => staticDoc()!.focus())
    expect(editorDom()!.querySelectorAll('p')).toHaveLength(41)
    expect(made.filter((tag) => tag === 'p').length).toBeLessThan(50)
    expect(editorDom()!.querySelector('li[data-checked] input[type="checkbox"]')).not.toBeNull()
  })

  it('reads the note once for its static rendering and its editor', async () => {
    const parse = vi.spyOn(noteMarkdownReader, 'parse')
    const note = backend.write(DATE, '- [ ] read me once')
    await show(note)
    await act(async () => staticDoc()!.focus())
    expect(editorDom()!.textContent).toContain('read me once')
    expect(parse.mock.calls.filter(([text]) => text === '- [ ] read me once')).toHaveLength(1)
  })

  it('puts the caret at the end when the note is reached with the keyboard', async () => {
    await show(backend.note(DATE))
    await act(async () => staticDoc()!.focus())
    await advance(20)
    const editor = editorOf()
    expect(editor.isFocused).toBe(true)
    expect(editor.state.selection.from).toBe(editor.state.doc.content.size - 1)
  })

  it('leaves the note on Escape', async () => {
    await show(backend.note(DATE))
    await act(async () => staticDoc()!.focus())
    await advance(20)
    expect(editorOf().isFocused).toBe(true)
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    await act(async () => void editorDom()!.dispatchEvent(escape))
    await advance(20)
    expect(escape.defaultPrevented).toBe(true)
    expect(editorOf().isFocused).toBe(false)
  })
})

describe('saving', () => {
  async function mountEditor() {
    await show(backend.note(DATE))
    await act(async () => staticDoc()!.focus())
    return editorOf()
  }

  it('saves the Markdown about 600 ms after typing, on the revision it was typed over', async () => {
    const editor = await mountEditor()
    await act(async () => void editor.commands.insertContent(' Done.'))
    await advance(599)
    expect(backend.noteSave).not.toHaveBeenCalled()
    await advance(1)
    expect(backend.noteSave).toHaveBeenCalledWith(DATE, '# Today\n\n- [ ] Ask Sam\n- [x] Book the room\n\nSee [the plan](https://example.com/plan). Done.', 3)
    expect(context.refreshDay).toHaveBeenCalledWith(DATE)
  })

  it('keeps serializing and the draft out of the keystroke, handing the text over at most every interval while typing goes on', async () => {
    const editor = await mountEditor()
    const change = vi.spyOn(findAutosaveController(DATE)!, 'change')
    const draft = () => JSON.parse(localStorage.getItem(DRAFT_PREFIX + DATE) ?? 'null')?.content as string | undefined
    await act(async () => void editor.commands.insertContent(' a'))
    expect(change).not.toHaveBeenCalled()
    expect(draft()).toBeUndefined()
    await advance(20)
    expect(change).toHaveBeenCalledTimes(1)
    expect(draft()).toMatch(/plan\)\. a$/)
    // Ten keys 50 ms apart: the text goes over at most every interval, the last keys too.
    for (let i = 0; i < 10; i++) {
      await act(async () => void editor.commands.insertContent('b'))
      await advance(50)
    }
    expect(change.mock.calls.length).toBeLessThanOrEqual(1 + Math.ceil(500 / HAND_OVER_MS))
    await advance(HAND_OVER_MS)
    expect(draft()).toMatch(/plan\)\. abbbbbbbbbb$/)
    expect(backend.noteSave).not.toHaveBeenCalled()
    await advance(600)
    expect(backend.noteSave).toHaveBeenCalledTimes(1)
  })

  it('spaces the hand-overs out when one is slow, and still saves the last keys', async () => {
    const editor = await mountEditor()
    // The page's clock follows the fake one; each hand-over takes 150 ms of it.
    let spent = 0
    vi.spyOn(performance, 'now').mockImplementation(() => Date.now() + spent)
    const controller = findAutosaveController(DATE)!
    const pass = controller.change.bind(controller)
    const change = vi.spyOn(controller, 'change').mockImplementation((text, at) => {
      spent += 150
      pass(text, at)
    })
    const draft = () => JSON.parse(localStorage.getItem(DRAFT_PREFIX + DATE) ?? 'null')?.content as string | undefined
    await act(async () => void editor.commands.insertContent(' a'))
    await advance(20)
    expect(change).toHaveBeenCalledTimes(1)
    // Keys 50 ms apart for a second: a hand-over of 150 ms waits ten times that before the next.
    for (let i = 0; i < 20; i++) {
      await act(async () => void editor.commands.insertContent('b'))
      await advance(50)
    }
    expect(change).toHaveBeenCalledTimes(1)
    // The save waits while the keys go on, though the text it would save was handed over long ago.
    expect(backend.noteSave).not.toHaveBeenCalled()
    expect(draft()).toMatch(/plan\)\. a$/)
    // The keys pause: the save takes the rest of the text and stores all of it.
    await advance(650)
    expect(change).toHaveBeenCalledTimes(2)
    expect(backend.noteSave).toHaveBeenCalledTimes(1)
    expect(backend.noteSave).toHaveBeenLastCalledWith(DATE, expect.stringMatching(/plan\)\. ab{20}$/), 3)
  })

  it.each([
    ['no time', 0, HAND_OVER_MS],
    ['an unreadable time', Number.NaN, HAND_OVER_MS],
    ['a few milliseconds', 5, HAND_OVER_MS],
    ['a tenth of the least spacing', HAND_OVER_MS / 10, HAND_OVER_MS],
    ['100 ms', 100, 1000],
    ['a second', 1000, MAX_HAND_OVER_MS],
  ])('spaces the next hand-over after one that took %s', (_what, cost, spacing) => {
    expect(handOverSpacing(cost)).toBe(spacing)
  })

  it('saves at once when the view goes away', async () => {
    const editor = await mountEditor()
    await act(async () => void editor.commands.insertContent('!'))
    await act(async () => root.unmount())
    await act(async () => void (await Promise.resolve()))
    expect(backend.noteSave).toHaveBeenCalledTimes(1)
    root = createRoot(host)
  })

  it.each([
    ['the page is hidden', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    }],
    ['the page goes away', () => window.dispatchEvent(new Event('pagehide'))],
  ])('saves at once when %s', async (_what, leave) => {
    const editor = await mountEditor()
    await act(async () => void editor.commands.insertContent('!'))
    try {
      await act(async () => leave())
      await act(async () => void (await Promise.resolve()))
      expect(backend.noteSave).toHaveBeenCalledTimes(1)
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState
    }
  })

  it('links typed addresses only when they carry their scheme', async () => {
    const editor = await mountEditor()
    await act(async () => void editor.commands.setContent(''))
    for (const word of ['notes.md', 'www.example.com', 'me@example.com', 'https://example.com/a', 'mailto:me@example.com']) {
      await act(async () => void editor.commands.insertContent(`${word} `))
    }
    const hrefs: string[] = []
    editor.state.doc.descendants((node) => {
      for (const mark of node.marks) if (mark.type.name === 'link') hrefs.push(mark.attrs.href)
    })
    expect(hrefs).toEqual(['https://example.com/a', 'mailto:me@example.com'])
  })

  it('links an address typed letter by letter once a space follows it', async () => {
    const editor = await mountEditor()
    await act(async () => void editor.commands.setContent(''))
    for (const letter of 'see https://example.com/a') await act(async () => void editor.commands.insertContent(letter))
    const hrefs = () => {
      const found: string[] = []
      editor.state.doc.descendants((node) => {
        for (const mark of node.marks) if (mark.type.name === 'link') found.push(`${node.text} ${mark.attrs.href}`)
      })
      return found
    }
    expect(hrefs()).toEqual([])
    await act(async () => void editor.commands.insertContent(' '))
    expect(hrefs()).toEqual(['https://example.com/a https://example.com/a'])
    // Letters typed after the space stay out of the link.
    await act(async () => void editor.commands.insertContent('ok'))
    expect(hrefs()).toEqual(['https://example.com/a https://example.com/a'])
  })

  it('shows the failure line while retrying, until a save goes through', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    backend.failing = true
    const editor = await mountEditor()
    await act(async () => void editor.commands.insertContent('!'))
    await advance(600)
    const status = view().querySelector('.qy-note__status')!
    expect(status.getAttribute('role')).toBe('status')
    expect(status.textContent).toBe('Couldn’t save. Retrying…')
    backend.failing = false
    await advance(1000)
    expect(status.textContent).toBe('')
    expect(backend.noteSave).toHaveBeenCalledTimes(2)
  })

  it('takes a newer stored note into the editor without saving it back', async () => {
    const editor = await mountEditor()
    await act(async () => void editor.commands.setTextSelection(3))
    const newer = backend.write(DATE, `${backend.note(DATE).contentMd}\n\n## From Claude`)
    await show(newer)
    expect(editor.getText()).toContain('From Claude')
    expect(editor.state.selection.from).toBe(3)
    await advance(2000)
    expect(backend.noteSave).not.toHaveBeenCalled()
  })

  it('clamps the selection when newer content is shorter', async () => {
    const editor = await mountEditor()
    applyExternalNote(editor, 'x')
    expect(editor.state.doc.textContent).toBe('x')
    expect(editor.state.selection.from).toBeLessThanOrEqual(editor.state.doc.content.size)
  })
})

describe('the view\'s life', () => {
  it('survives the double mount of strict mode: one controller, one save', async () => {
    await show(backend.note(DATE), (note) => (
      <StrictMode>
        <NoteView date={note.date} note={note} />
      </StrictMode>
    ))
    const controller = findAutosaveController(DATE)!
    expect(controller.refs).toBe(1)
    await act(async () => staticDoc()!.focus())
    await act(async () => void editorOf().commands.insertContent('!'))
    await advance(600)
    expect(backend.noteSave).toHaveBeenCalledTimes(1)
    expect(findAutosaveController(DATE)).toBe(controller)
  })

  describe('with its editor made ahead once the page has settled (idle moments never coming)', () => {
    beforeEach(() => {
      Object.assign(window, { requestIdleCallback: vi.fn(() => 1), cancelIdleCallback: vi.fn() })
    })

    it('shows the newer note that came before the editor did, not the one it was made for', async () => {
      await show(backend.note(DATE))
      await advance(SETTLE_MS + 10)
      expect(editorDom()).toBeNull()
      await show(backend.write(DATE, 'Rewritten by the assistant.'))
      await act(async () => staticDoc()!.focus())
      expect(editorOf().getText()).toBe('Rewritten by the assistant.')
      await act(async () => void editorOf().commands.insertContent('!'))
      await advance(600)
      expect(backend.noteSave).toHaveBeenCalledTimes(1)
      expect(backend.note(DATE).contentMd).toBe('Rewritten by the assistant.!')
    })

    it('makes the view ahead too: a press then only puts it in place, and the caret lands where pressed', async () => {
      const text = `# Tasks\n\n${Array.from({ length: 30 }, (_, i) => `- [ ] task ${i}`).join('\n')}`
      await show(backend.write(DATE, text))
      await advance(SETTLE_MS + 10)
      expect(editorDom()).toBeNull()
      const made: string[] = []
      const create = document.createElement.bind(document)
      vi.spyOn(document, 'createElement').mockImplementation((tag: string, options?: ElementCreationOptions) => {
        made.push(tag)
        return create(tag, options)
      })
      const clone = vi.spyOn(Node.prototype, 'cloneNode')
      const item = staticDoc()!.querySelectorAll('li')[12]
      const text12 = item.querySelector('p')!.firstChild!
      Object.defineProperty(document, 'caretPositionFromPoint', { value: () => ({ offsetNode: text12, offset: 3 }), configurable: true })
      try {
        await act(async () => void item.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0 })))
      } finally {
        delete (document as { caretPositionFromPoint?: unknown }).caretPositionFromPoint
      }
      expect(made.filter((tag) => tag === 'p' || tag === 'li')).toEqual([])
      expect(clone).not.toHaveBeenCalled()
      const editor = editorOf()
      expect(editorDom()!.querySelectorAll('li')).toHaveLength(30)
      expect(editor.state.selection.$from.parent.textContent).toBe('task 12')
      expect(editor.state.selection.$from.parentOffset).toBe(3)
      expect(editor.view.hasFocus()).toBe(true)
    })

    it('lets the editor go with its day when it was never shown, and the shown one with its day too', async () => {
      const destroy = vi.spyOn(Editor.prototype, 'destroy')
      await show(backend.note(DATE))
      await advance(SETTLE_MS + 10)
      await show(backend.note('2025-03-13'))
      expect(destroy).toHaveBeenCalledTimes(1)
      await advance(SETTLE_MS + 10)
      await act(async () => staticDoc()!.focus())
      const shown = editorOf()
      await show(backend.note(DATE))
      await advance(5)
      expect(shown.isDestroyed).toBe(true)
      expect(destroy).toHaveBeenCalledTimes(2)
    })
  })

  it('shows a newer stored note in the static view too', async () => {
    await show(backend.note(DATE))
    await show(backend.write(DATE, 'Rewritten by the assistant.'))
    expect(staticDoc()!.textContent).toBe('Rewritten by the assistant.')
  })

  it('draws nothing of the note again as the editor goes away with its day', async () => {
    const text = Array.from({ length: 40 }, (_, i) => `para ${i}`).join('\n\n') + '\n\n- [ ] task'
    await show(backend.write(DATE, text))
    await act(async () => staticDoc()!.focus())
    expect(editorDom()!.querySelectorAll('p')).toHaveLength(41)
    const made: string[] = []
    const create = document.createElement.bind(document)
    vi.spyOn(document, 'createElement').mockImplementation((tag: string, options?: ElementCreationOptions) => {
      made.push(tag)
      return create(tag, options)
    })
    await show(backend.write('2025-03-13', 'Tomorrow'))
    await advance(10)
    expect(editorDom()).toBeNull()
    // The next day's own note is drawn (a paragraph or two); the left note's 41 are not.
    expect(made.filter((tag) => tag === 'p' || tag === 'li').length).toBeLessThan(5)
  })

  it('starts over, static and with its own note, for another date', async () => {
    await show(backend.note(DATE))
    await act(async () => staticDoc()!.focus())
    expect(editorDom()).not.toBeNull()
    await show(backend.write('2025-03-13', 'Tomorrow'))
    expect(editorDom()).toBeNull()
    expect(staticDoc()!.textContent).toBe('Tomorrow')
    expect(view().getAttribute('data-note-date')).toBe('2025-03-13')
  })
})

describe('links', () => {
  it('open only with the modifier, and a click never follows them', async () => {
    const opener = vi.fn(async () => true)
    setLinkOpener(opener)
    await show(backend.note(DATE))
    const click = (target: Element, ctrlKey: boolean) => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey })
      target.dispatchEvent(event)
      return event.defaultPrevented
    }
    // The static view: a press with the modifier stays static and leaves the link to its click.
    const press = new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, ctrlKey: true })
    await act(async () => void staticDoc()!.querySelector('a')!.dispatchEvent(press))
    expect(press.defaultPrevented).toBe(true)
    expect(editorDom()).toBeNull()
    expect(click(staticDoc()!.querySelector('a')!, false)).toBe(true)
    expect(opener).not.toHaveBeenCalled()
    expect(click(staticDoc()!.querySelector('a')!, true)).toBe(true)
    expect(opener).toHaveBeenCalledWith('https://example.com/plan')
    // The editor.
    await act(async () => staticDoc()!.focus())
    const link = editorDom()!.querySelector('a')!
    expect(click(link, false)).toBe(true)
    expect(opener).toHaveBeenCalledTimes(1)
    expect(click(link, true)).toBe(true)
    expect(opener).toHaveBeenCalledTimes(2)
  })
})

describe('paste', () => {
  async function editorWith(content: string) {
    backend = fakeBackend({ [DATE]: { content, rev: 1 } })
    context = { backend, refreshDay: vi.fn() }
    await show(backend.note(DATE))
    await act(async () => staticDoc()!.focus())
    return editorOf()
  }

  function pasteText(editor: Editor, text: string) {
    const event = new Event('paste', { bubbles: true, cancelable: true })
    Object.defineProperty(event, 'clipboardData', { value: { getData: (type: string) => (type === 'text/plain' ? text : ''), types: ['text/plain'] } })
    editor.view.dom.dispatchEvent(event)
  }

  it('makes no unsafe link or element from pasted HTML', async () => {
    const editor = await editorWith('')
    await act(async () => {
      editor.view.pasteHTML(
        '<p><a href="javascript:alert(1)">js</a> <a href="JaVaScRiPt:alert(2)">js2</a> <a href="vbscript:x">vb</a> ' +
          '<a href="data:text/html,<script>alert(3)</script>">data</a> <a href="file:///etc/passwd">file</a> ' +
          '<img src=x onerror="alert(4)"><a href="https://example.com">ok</a></p>',
      )
    })
    const hrefs: string[] = []
    editor.state.doc.descendants((node) => {
      for (const mark of node.marks) if (mark.type.name === 'link') hrefs.push(mark.attrs.href)
    })
    expect(hrefs).toEqual(['https://example.com'])
    expect(editorDom()!.querySelector('img')).toBeNull()
    expect([...editorDom()!.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual(['https://example.com'])
    expect(editor.getText()).toContain('js js2 vb data file')
  })

  it('reads pasted plain text that looks like Markdown, unless pasted as plain text on purpose', async () => {
    const editor = await editorWith('')
    await act(async () => pasteText(editor, '# Title\n\n- one\n- two'))
    expect(editor.getJSON().content!.map((n) => n.type)).toEqual(['heading', 'bulletList'])
    await act(async () => void editor.commands.setContent(''))
    // Ctrl+Shift+V: as it stands.
    await act(async () => void editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'V', ctrlKey: true, shiftKey: true, bubbles: true })))
    await act(async () => pasteText(editor, '# Title'))
    expect(editor.getJSON().content!.map((n) => n.type)).toEqual(['paragraph'])
    expect(editor.getText()).toBe('# Title')
  })

  it('keeps pasted markup and unsafe Markdown links as text', async () => {
    const editor = await editorWith('')
    await act(async () => pasteText(editor, '<img src=x onerror=alert(1)> and [x](javascript:alert(1)) **bold**'))
    expect(editorDom()!.querySelector('img, a')).toBeNull()
    expect(editor.getText()).toBe('<img src=x onerror=alert(1)> and [x](javascript:alert(1)) bold')
  })
})

describe('draft recovery', () => {
  it('saves drafts left by an earlier page once per page load, merged with what changed meanwhile', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    backend = fakeBackend({ '2025-03-10': { content: 'old\n\nassistant append', rev: 6 } })
    context = { backend, refreshDay: vi.fn() }
    localStorage.setItem(`${DRAFT_PREFIX}2025-03-10`, JSON.stringify({ content: 'old\nmine', baseRev: 5, base: 'old', at: 1 }))
    localStorage.setItem(`${DRAFT_PREFIX}not-a-date`, JSON.stringify({ content: 'x', baseRev: 0, base: '', at: 1 }))
    backend.dayGet.mockImplementationOnce(async (date: string) => ({ date, note: backend.note(date) }) as unknown as Day)
    await show(backend.note(DATE))
    await advance(0)
    expect(backend.dayGet.mock.calls.map((c) => c[0])).toEqual(['2025-03-10'])
    expect(backend.noteSave).toHaveBeenCalledWith('2025-03-10', 'old\nmine\n\nassistant append', 6)
    expect(localStorage.getItem(`${DRAFT_PREFIX}2025-03-10`)).toBeNull()
    // Once per page load.
    localStorage.setItem(`${DRAFT_PREFIX}2025-03-11`, JSON.stringify({ content: 'y', baseRev: 0, base: '', at: 1 }))
    await act(async () => root.render(<></>))
    await show(backend.note(DATE))
    await advance(0)
    expect(backend.dayGet).toHaveBeenCalledTimes(1)
  })

  it('logs a day that cannot be read and goes on with the others', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    localStorage.setItem(`${DRAFT_PREFIX}2025-03-01`, JSON.stringify({ content: 'a', baseRev: 0, base: '', at: 1 }))
    localStorage.setItem(`${DRAFT_PREFIX}2025-03-02`, JSON.stringify({ content: 'b', baseRev: 0, base: '', at: 1 }))
    backend.dayGet.mockImplementationOnce(async () => {
      throw new Error('offline')
    })
    await show(backend.note(DATE))
    await advance(0)
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^\[note\] draft recovery for 2025-03-0[12] failed$/), expect.any(Error))
    expect(backend.noteSave).toHaveBeenCalledTimes(1)
  })
})
