import { StrictMode } from 'react'
import { afterEach, describe, expect, it } from 'vitest'
import type { Task } from '../backend'
import { createActionRegistry, type ActionRegistry } from '../actions'
import { act, render } from '../components/testRender'
import { ADD_ROW_ID, createSelectionStore, type CommitEdit, type SelectionState, type SelectionStore } from '../stores'
import { readToggleFlash } from './flash'
import {
  createRowActionHandlers,
  pointerOutcome,
  ROW_ACTION_NAMES,
  useRowActions,
  type RowActionName,
  type RowActionOptions,
  type RowActionTargets,
} from './useRowActions'

const TODAY = '2025-03-12'

function task(id: string, over: Partial<Task> = {}): Task {
  return {
    id,
    title: id,
    note: '',
    status: 'todo',
    scheduledDate: '2025-03-20',
    startTime: null,
    endTime: null,
    source: 'manual',
    sourceRef: null,
    sortOrder: 1,
    createdAt: '2025-03-01 08:00:00',
    updatedAt: '2025-03-01 08:00:00',
    completedAt: null,
    deletedAt: null,
    createdBy: 'user',
    updatedBy: 'user',
    ...over,
  }
}

/** Task actions that record their calls; `a` is open on another day, `d` is done. */
function fakeTargets() {
  const calls: unknown[][] = []
  const tasks = new Map([task('a'), task('b'), task('d', { status: 'done' })].map((t) => [t.id, t]))
  const targets: RowActionTargets = {
    lookup: (id) => tasks.get(id),
    toggleTask: (id) => calls.push(['toggleTask', id]),
    deleteTask: (id) => calls.push(['deleteTask', id]),
    moveTask: (id, date) => calls.push(['moveTask', id, date]),
  }
  return { calls, targets }
}

/** A selection store with an order of a, b, d and, when `commit` is given, an open editor. */
function selectionWith(state: Partial<SelectionState>, commit?: CommitEdit | 'records'): { store: SelectionStore; commits: unknown[] } {
  const store = createSelectionStore()
  const commits: unknown[] = []
  const fn: CommitEdit | null =
    commit === 'records'
      ? (extra) => {
          commits.push(extra ?? {})
          store.getState().edit(null)
          return true
        }
      : (commit ?? null)
  store.setState({ order: ['a', 'b', 'd'], ...state, commitEdit: fn })
  return { store, commits }
}

describe('row actions', () => {
  const cases: {
    name: string
    state: Partial<SelectionState>
    commit?: CommitEdit | 'records'
    reorder?: boolean
    run: RowActionName
    calls?: unknown[][]
    commits?: unknown[]
    after?: Partial<SelectionState>
  }[] = [
    { name: 'toTomorrow moves to the day after today, not after the page date', state: { selected: 'a' }, run: 'task.toTomorrow', calls: [['moveTask', 'a', '2025-03-13']] },
    { name: 'toToday moves to today', state: { selected: 'a' }, run: 'task.toToday', calls: [['moveTask', 'a', TODAY]] },
    {
      name: 'toTomorrow with an open editor saves it with the date instead',
      state: { selected: 'a', editing: 'a' },
      commit: 'records',
      run: 'task.toTomorrow',
      calls: [],
      commits: [{ scheduledDate: '2025-03-13' }],
      after: { editing: null },
    },
    {
      name: 'toToday while the add row is open moves the selected task',
      state: { selected: 'b', editing: ADD_ROW_ID },
      commit: 'records',
      run: 'task.toToday',
      calls: [['moveTask', 'b', TODAY]],
      commits: [],
    },
    { name: 'the add row is never the selected task', state: { selected: ADD_ROW_ID }, run: 'task.toggle', calls: [] },
    { name: 'a selected id the caches do not know does nothing', state: { selected: 'gone' }, run: 'task.delete', calls: [] },
    { name: 'nothing selected: no move', state: { selected: null }, run: 'task.toTomorrow', calls: [] },
    { name: 'toggle', state: { selected: 'a' }, run: 'task.toggle', calls: [['toggleTask', 'a']] },
    { name: 'delete', state: { selected: 'b' }, run: 'task.delete', calls: [['deleteTask', 'b']] },
    { name: 'moving without a reorder rule does nothing', state: { selected: 'a' }, run: 'task.moveUp', calls: [] },
    { name: 'moving up hands the rule the selected task', state: { selected: 'b' }, reorder: true, run: 'task.moveUp', calls: [['reorder', 'b', -1]] },
    { name: 'moving down', state: { selected: 'a' }, reorder: true, run: 'task.moveDown', calls: [['reorder', 'a', 1]] },
    {
      name: 'new saves the open editor, then opens the add row',
      state: { selected: 'a', editing: 'a' },
      commit: 'records',
      run: 'task.new',
      commits: [{}],
      after: { editing: ADD_ROW_ID },
    },
    { name: 'new keeps an editor that refuses to close', state: { editing: 'a' }, commit: () => false, run: 'task.new', after: { editing: 'a' } },
    {
      name: 'new while the add row is open leaves it alone',
      state: { editing: ADD_ROW_ID },
      commit: 'records',
      run: 'task.new',
      commits: [],
      after: { editing: ADD_ROW_ID },
    },
    {
      name: 'edit saves another open editor, then opens the selected row',
      state: { selected: 'b', editing: 'a' },
      commit: 'records',
      run: 'task.edit',
      commits: [{}],
      after: { selected: 'b', editing: 'b' },
    },
    { name: 'edit keeps an editor that refuses to close', state: { selected: 'b', editing: 'a' }, commit: () => false, run: 'task.edit', after: { editing: 'a' } },
    { name: 'selectNext steps down', state: { selected: 'a' }, run: 'task.selectNext', after: { selected: 'b' } },
    { name: 'selectPrev from nothing takes the last row', state: { selected: null }, run: 'task.selectPrev', after: { selected: 'd' } },
    { name: 'deselect', state: { selected: 'b' }, run: 'task.deselect', after: { selected: null } },
  ]

  it.each(cases)('$name', (c) => {
    const { calls, targets } = fakeTargets()
    const { store, commits } = selectionWith(c.state, c.commit)
    const handlers = createRowActionHandlers({
      today: () => TODAY,
      reorder: () => (c.reorder ? (id, step) => calls.push(['reorder', id, step]) : undefined),
      actions: () => targets,
      selection: store,
    })
    handlers[c.run]()
    if (c.calls) expect(calls).toEqual(c.calls)
    if (c.commits) expect(commits).toEqual(c.commits)
    if (c.after) expect(store.getState()).toMatchObject(c.after)
  })

  it('toggle records the flash of the change it makes', () => {
    const { targets } = fakeTargets()
    const handlers = createRowActionHandlers({ today: () => TODAY, reorder: () => undefined, actions: () => targets, selection: selectionWith({ selected: 'd' }).store })
    handlers['task.toggle']()
    expect(readToggleFlash('d')).toBe('undone')
    const other = createRowActionHandlers({ today: () => TODAY, reorder: () => undefined, actions: () => targets, selection: selectionWith({ selected: 'a' }).store })
    other['task.toggle']()
    expect(readToggleFlash('a')).toBe('done')
  })
})

describe('pointer rule', () => {
  document.body.innerHTML = `
    <div class="qy-app">
      <aside class="qy-sidebar">
        <p id="side-text">Inbox</p>
        <section class="qy-sidecal"><span id="cal-day">12</span></section>
      </aside>
      <div class="qy-main">
        <div class="qy-titlebar" id="bar"></div>
        <div class="qy-row" data-row-id="a"><span class="qy-row__band"><button id="check-a" role="checkbox"></button></span><div class="qy-row__body"><span id="title-a">Task a</span></div></div>
        <div class="qy-row" data-row-id="x"><div class="qy-row__body" id="title-x">not in the order</div></div>
        <div class="qy-row" data-row-id="${ADD_ROW_ID}"><div class="qy-row__body" id="add-body">Add a task</div></div>
        <div class="qy-row" data-row-id="b"><div class="qy-row__body"><span id="title-b">Task b</span></div></div>
        <section class="qy-note-view"><div id="note-text">a note</div></section>
        <div data-qy-popover=""><span id="in-popover">9:00</span></div>
        <label id="label">Note</label>
        <div role="tab" id="tab">Day</div>
        <div contenteditable="true" id="editable">x</div>
        <div contenteditable="false" id="not-editable">x</div>
        <a id="plain-anchor">no address</a>
        <p id="empty">page</p>
      </div>
      <div class="qy-activity-slot"><p id="activity">batch</p></div>
    </div>`
  const el = (id: string) => document.getElementById(id)!
  const selected = { selected: 'a', editing: null, order: ['a', 'b'] }

  it.each([
    ['a row in the order is selected', 'title-b', { select: 'b' }],
    ['the selected row itself stays selected', 'title-a', { select: 'a' }],
    ['the page around the rows clears the selection', 'empty', 'clear'],
    ['the title bar clears it', 'bar', 'clear'],
    ['the sidebar clears it', 'side-text', 'clear'],
    ['an anchor without an address is not interactive', 'plain-anchor', 'clear'],
    ['non-editable content is not interactive', 'not-editable', 'clear'],
    ['the add row changes nothing', 'add-body', null],
    ['a row outside the order changes nothing', 'title-x', null],
    ['a checkbox changes nothing', 'check-a', null],
    ['the sidebar calendar changes nothing', 'cal-day', null],
    ['the note changes nothing', 'note-text', null],
    ['a popover changes nothing', 'in-popover', null],
    ['a label changes nothing', 'label', null],
    ['a tab changes nothing', 'tab', null],
    ['editable content changes nothing', 'editable', null],
    ['outside the main column and the sidebar nothing happens', 'activity', null],
  ] as const)('%s', (_name, id, outcome) => {
    expect(pointerOutcome(el(id), selected)).toEqual(outcome)
  })

  it('acts only while something is selected and nothing is being edited', () => {
    expect(pointerOutcome(el('title-b'), { ...selected, selected: null })).toBeNull()
    expect(pointerOutcome(el('empty'), { ...selected, selected: null })).toBeNull()
    expect(pointerOutcome(el('title-b'), { ...selected, editing: 'a' })).toBeNull()
    expect(pointerOutcome(el('empty'), { ...selected, editing: ADD_ROW_ID })).toBeNull()
  })

  it('a text node counts as the element it sits in', () => {
    expect(pointerOutcome(el('title-b').firstChild, selected)).toEqual({ select: 'b' })
  })
})

describe('useRowActions', () => {
  let view: ReturnType<typeof render> | null = null
  afterEach(() => {
    view?.unmount()
    view = null
  })

  function Host(props: RowActionOptions) {
    useRowActions(props)
    return null
  }

  function press(target: Element, button = 0) {
    act(() => {
      target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button }))
    })
  }

  function mount(registry: ActionRegistry, selection: SelectionStore, today: string, targets: RowActionTargets) {
    const props = { registry, selection, actions: targets }
    view = render(
      <StrictMode>
        <Host today={today} {...props} />
      </StrictMode>,
    )
    return (nextToday: string) =>
      view!.rerender(
        <StrictMode>
          <Host today={nextToday} {...props} />
        </StrictMode>,
      )
  }

  it('registers the eleven actions and the pointer rule while mounted, with the newest options', () => {
    const registry = createActionRegistry()
    const { store } = selectionWith({ selected: 'a' })
    const { calls, targets } = fakeTargets()
    const rerender = mount(registry, store, TODAY, targets)
    expect(ROW_ACTION_NAMES.every((n) => registry.hasAction(n))).toBe(true)

    rerender('2025-03-14') // the clock passed midnight twice
    registry.runAction('task.toTomorrow')
    expect(calls).toEqual([['moveTask', 'a', '2025-03-15']])

    const row = document.createElement('div')
    row.innerHTML = `<div class="qy-main"><div data-row-id="b"><span>b</span></div><p>gap</p></div>`
    document.body.appendChild(row)
    press(row.querySelector('span')!, 2)
    expect(store.getState().selected).toBe('a')
    press(row.querySelector('span')!)
    expect(store.getState().selected).toBe('b')

    view!.unmount()
    view = null
    expect(ROW_ACTION_NAMES.some((n) => registry.hasAction(n))).toBe(false)
    press(row.querySelector('p')!)
    expect(store.getState().selected).toBe('b')
    row.remove()
  })

  it('a newer view keeps its actions when an older one unmounts', () => {
    const registry = createActionRegistry()
    const first = createSelectionStore()
    const second = selectionWith({ selected: 'a' }).store
    const { calls, targets } = fakeTargets()
    const older = render(<Host today={TODAY} registry={registry} selection={first} actions={targets} />)
    const newer = render(<Host today="2025-03-20" registry={registry} selection={second} actions={targets} />)
    older.unmount()
    registry.runAction('task.toToday')
    expect(calls).toEqual([['moveTask', 'a', '2025-03-20']])
    newer.unmount()
  })
})
