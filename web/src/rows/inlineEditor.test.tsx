import { afterEach, describe, expect, it, vi } from 'vitest'
import { press, render, type Rendered } from '../components/testRender'
import { makeTask } from '../data/testkit'
import { createSelectionStore, type SelectionStore } from '../stores'
import { createEditSession, useInlineEditor } from './inlineEditor'
import { TaskEditor } from './TaskEditor'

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
    title: () => props.title ?? 'A title',
    save: props.save,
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
