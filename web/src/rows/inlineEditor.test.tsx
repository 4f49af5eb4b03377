import { afterEach, describe, expect, it, vi } from 'vitest'
import type { Task } from '../backend'
import { act, press, render, typeInto, type Rendered } from '../components/testRender'
import { makeTask } from '../data/testkit'
import { createSelectionStore, type SelectionStore } from '../stores'
import { createEditSession, useInlineEditor } from './inlineEditor'
import { TaskEditor, type EditorActions } from './TaskEditor'

describe('an edit session', () => {
  it('commits or cancels once', () => {
    const commit = vi.fn()
    const close = vi.fn()
    const session = createEditSession(commit, close)
    expect(session.cancel()).toBe(true)
    expect(session.commit({})).toBe(false)
    expect(commit).not.toHaveBeenCalled()
    expect(close).toHaveBeenCalledTimes(1)

    const other = createEditSession(commit, close)
    other.commit({ a: 1 })
    other.commit({ a: 2 })
    expect(commit.mock.calls).toEqual([[{ a: 1 }]])
  })
})

let shown: Rendered | null = null
afterEach(() => {
  shown?.unmount()
  shown = null
})

function editing(id: string): SelectionStore {
  const selection = createSelectionStore()
  selection.getState().edit(id)
  return selection
}

/** A bare editor on the protocol: a title, a button and a note. */
function Probe(props: { selection: SelectionStore; save(): void; escape?(): boolean; buttonsTakeEnter?: boolean; title?: string }) {
  const editor = useInlineEditor({
    rowId: 'r',
    selection: props.selection,
    reduced: true,
    item: { title: props.title ?? 'A title', note: '' },
    save: () => props.save(),
    escape: props.escape,
    buttonsTakeEnter: props.buttonsTakeEnter,
  })
  return (
    <div data-row-id="r">
      <div ref={editor.root} onKeyDown={editor.onKeyDown}>
        <textarea ref={editor.titleRef} data-field="title" defaultValue="A title" />
        <button type="button">Today</button>
        <textarea ref={editor.noteRef} data-field="note" defaultValue="" />
      </div>
    </div>
  )
}

describe('the inline editor’s keys', () => {
  const cases: {
    what: string
    key: string
    init?: KeyboardEventInit
    on?: 'title' | 'note' | 'button'
    buttonsTakeEnter?: boolean
    escape?: boolean
    title?: string
    saved: boolean
    open: boolean
    handled: boolean
  }[] = [
    { what: 'Enter saves and closes', key: 'Enter', saved: true, open: false, handled: true },
    { what: 'Enter during a composition does nothing', key: 'Enter', init: { isComposing: true }, saved: false, open: true, handled: false },
    { what: 'Shift+Enter in the note is left to the note', key: 'Enter', init: { shiftKey: true }, on: 'note', saved: false, open: true, handled: false },
    { what: 'Enter on a button saves unless buttons take it', key: 'Enter', on: 'button', saved: true, open: false, handled: true },
    { what: 'Enter on a button is left to it when buttons take it', key: 'Enter', on: 'button', buttonsTakeEnter: true, saved: false, open: true, handled: false },
    { what: 'a title that is too long keeps the editor open', key: 'Enter', title: 'x'.repeat(501), saved: false, open: true, handled: true },
    { what: 'Escape cancels', key: 'Escape', saved: false, open: false, handled: true },
    { what: 'Escape during a composition belongs to the input method', key: 'Escape', init: { isComposing: true }, saved: false, open: true, handled: false },
    { what: 'Escape with key code 229 belongs to the input method', key: 'Escape', init: { keyCode: 229 }, saved: false, open: true, handled: false },
    { what: 'Escape the editor handles itself keeps it open', key: 'Escape', escape: true, saved: false, open: true, handled: true },
  ]
  it.each(cases)('$what', (c) => {
    const selection = editing('r')
    const save = vi.fn()
    shown = render(
      <Probe selection={selection} save={save} escape={c.escape ? () => true : undefined} buttonsTakeEnter={c.buttonsTakeEnter} title={c.title} />,
    )
    const target = c.on === 'button' ? shown.container.querySelector('button')! : shown.container.querySelector(`[data-field="${c.on ?? 'title'}"]`)!
    const e = press(target, c.key, c.init)
    expect(save).toHaveBeenCalledTimes(c.saved ? 1 : 0)
    expect(selection.getState().editing).toBe(c.open ? 'r' : null)
    expect(e.defaultPrevented).toBe(c.handled)
  })

  it('saves on a press outside its row, not on one inside, and publishes its commit until it goes', () => {
    const selection = editing('r')
    const save = vi.fn()
    shown = render(<Probe selection={selection} save={save} />)
    expect(selection.getState().commitEdit).toBeTypeOf('function')
    shown.container.querySelector('button')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    expect(save).not.toHaveBeenCalled()
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    expect(save).toHaveBeenCalledTimes(1)
    expect(selection.getState().editing).toBe(null)
    shown.unmount()
    shown = null
    expect(selection.getState().commitEdit).toBe(null)
  })
})

describe('the task editor', () => {
  it('keeps its edit when Escape ends an input method’s composition, and cancels on a plain Escape', () => {
    const task = makeTask({ id: 't1', title: 'Call the bank', scheduledDate: '2025-03-12' })
    const selection = editing('t1')
    const actions = { updateTask: vi.fn(), deleteTask: vi.fn() }
    shown = render(
      <div data-row-id="t1">
        <TaskEditor task={task} today="2025-03-12" actions={actions} selection={selection} />
      </div>,
    )
    const title = shown.container.querySelector('textarea')!
    press(title, 'Escape', { isComposing: true })
    expect(selection.getState().editing).toBe('t1')
    press(title, 'Escape')
    expect(selection.getState().editing).toBe(null)
    expect(actions.updateTask).not.toHaveBeenCalled()
  })
})

describe('the task editor’s draft', () => {
  const TODAY = '2025-03-12'
  const base = makeTask({ id: 't1', title: 'Call the bank', note: '', scheduledDate: TODAY })

  /** The editor inside its row, in one of two groups (the row moves between them as the page regroups). */
  function Page({ task, group, selection, actions }: { task: Task; group: 'tasks' | 'schedule'; selection: SelectionStore; actions: EditorActions }) {
    const row = (
      <div data-row-id={task.id}>
        <TaskEditor task={task} today={TODAY} actions={actions} selection={selection} />
      </div>
    )
    return (
      <>
        <section data-group="schedule">{group === 'schedule' ? row : null}</section>
        <section data-group="tasks">{group === 'tasks' ? row : null}</section>
      </>
    )
  }
  const fields = (root: HTMLElement) => {
    const [title, note] = root.querySelectorAll('textarea')
    return { title, note }
  }
  /** The editor of `base` open in the tasks group; `redraw` draws the page again with `task` in `group`. */
  function open() {
    const selection = editing('t1')
    const actions = { updateTask: vi.fn(), deleteTask: vi.fn() }
    const page = (task: Task, group: 'tasks' | 'schedule' = 'tasks') => <Page task={task} group={group} selection={selection} actions={actions} />
    const view = render(page(base))
    shown = view
    const redraw = (task: Task, group?: 'tasks' | 'schedule') => view.rerender(page(task, group))
    return { selection, actions, page, redraw, view }
  }

  it('keeps what was typed, the focus and the caret when its row is drawn again in another group, and follows what the user did not change', async () => {
    const { selection, actions, redraw, view } = open()
    typeInto(fields(view.container).title, 'Call the bank today')
    typeInto(fields(view.container).note, 'ask about fees')
    fields(view.container).note.focus()
    fields(view.container).note.setSelectionRange(3, 8)

    // Elsewhere: a time and a new title; the row moves to the schedule.
    const moved = { ...base, title: 'Call the bank (17:00)', startTime: '17:00' }
    redraw(moved, 'schedule')
    await act(async () => undefined)
    const now = fields(view.container.querySelector('[data-group="schedule"]')!)
    expect([now.title.value, now.note.value]).toEqual(['Call the bank today', 'ask about fees'])
    expect(view.container.querySelector('[aria-label="Time"]')?.textContent).toBe('17:00')
    expect(document.activeElement).toBe(now.note)
    expect([now.note.selectionStart, now.note.selectionEnd]).toEqual([3, 8])
    expect(selection.getState().editing, 'the row moved on its page: it is still the edited one').toBe('t1')

    press(now.note, 'Enter')
    expect(actions.updateTask.mock.calls).toEqual([['t1', { title: 'Call the bank today', note: 'ask about fees' }]])
  })

  it('hands the title over as typed, blank too: the task actions apply the title rule', () => {
    const { selection, actions, view } = open()
    typeInto(fields(view.container).title, '\u0085 ')
    typeInto(fields(view.container).note, 'kept')
    press(fields(view.container).title, 'Enter')
    expect(actions.updateTask.mock.calls).toEqual([['t1', { title: '\u0085 ', note: 'kept' }]])
    expect(selection.getState().editing).toBeNull()
  })

  it('sends only the fields the user changed; a field changed on both sides keeps the user’s value', () => {
    const { actions, redraw, view } = open()
    typeInto(fields(view.container).note, 'mine')
    redraw({ ...base, title: 'Theirs', note: 'theirs' })
    expect([fields(view.container).title.value, fields(view.container).note.value]).toEqual(['Theirs', 'mine'])
    press(fields(view.container).title, 'Enter')
    expect(actions.updateTask.mock.calls).toEqual([['t1', { note: 'mine' }]])
  })

  it('a field brought back to what it showed is unchanged again: it follows the item and is not sent', () => {
    const { actions, redraw, view } = open()
    typeInto(fields(view.container).title, 'Call the bank now')
    typeInto(fields(view.container).note, 'mine')
    typeInto(fields(view.container).title, 'Call the bank')
    redraw({ ...base, title: 'Theirs' })
    expect([fields(view.container).title.value, fields(view.container).note.value]).toEqual(['Theirs', 'mine'])
    press(fields(view.container).note, 'Enter')
    expect(actions.updateTask.mock.calls).toEqual([['t1', { note: 'mine' }]])
  })

  it('ends with its editor: after a cancel, or once its row has left the page, the next editor starts from the task', async () => {
    const { selection, actions, page, view } = open()
    typeInto(fields(view.container).title, 'Typed once')
    press(fields(view.container).title, 'Escape')
    selection.getState().edit('t1')
    view.rerender(page(base))
    view.unmount()
    shown = render(page(base))
    expect(fields(shown.container).title.value).toBe('Call the bank')

    // The row leaves the page (deleted elsewhere) with its editor open: nothing is saved, the row
    // is no longer the edited one (it comes back closed), and an editor the user opens on it
    // starts afresh.
    typeInto(fields(shown.container).title, 'Typed twice')
    shown.unmount()
    await act(async () => undefined)
    expect(selection.getState().editing).toBeNull()
    expect(selection.getState().commitEdit).toBeNull()
    selection.getState().edit('t1')
    shown = render(page(base))
    expect(fields(shown.container).title.value).toBe('Call the bank')
    expect(actions.updateTask).not.toHaveBeenCalled()
  })

  it('once its row has left the page, leaves alone a row the user opened since', async () => {
    const { selection, actions, view } = open()
    typeInto(fields(view.container).title, 'Typed')
    view.unmount()
    shown = null
    selection.getState().edit('t2')
    await act(async () => undefined)
    expect(selection.getState().editing).toBe('t2')
    expect(actions.updateTask).not.toHaveBeenCalled()
  })
})
