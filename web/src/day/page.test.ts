import { describe, expect, it, vi } from 'vitest'
import { createNavStore, createSelectionStore } from '../stores'
import { shownOrder } from '../rows'
import { reorderOwnPart } from './DayView'
import { watchDateChanges } from './leave'

const clock = () => new Date('2025-03-12T09:00:00')

function setup() {
  const nav = createNavStore(clock)
  const selection = createSelectionStore()
  const seen: { editing: string | null; selected: string | null }[] = []
  selection.setState({
    selected: 'a',
    editing: 'a',
    order: ['a', 'b'],
    commitEdit: () => {
      const s = selection.getState()
      seen.push({ editing: s.editing, selected: s.selected })
      return true
    },
  })
  const stop = watchDateChanges(nav, selection)
  return { nav, selection, seen, stop }
}

describe('leaving a date', () => {
  it('saves the open editor before the selection is reset for the new page', () => {
    const { nav, selection, seen, stop } = setup()
    nav.getState().stepDay(1)
    expect(seen).toEqual([{ editing: 'a', selected: 'a' }])
    expect(selection.getState()).toMatchObject({ selected: null, editing: null, order: [], commitEdit: null })
    stop()
  })

  it('only saves when the date changes along with the view (the new view resets on its own)', () => {
    const { nav, selection, seen, stop } = setup()
    nav.setState({ view: 'upcoming', date: '2025-03-20' })
    expect(seen).toHaveLength(1)
    expect(selection.getState().selected).toBe('a')
    stop()
  })

  it('does nothing while the date stays', () => {
    const { nav, selection, seen, stop } = setup()
    nav.getState().goToDate('2025-03-12')
    nav.getState().stepMonth(1)
    expect(seen).toEqual([])
    expect(selection.getState().editing).toBe('a')
    stop()
  })

  it('resets even when saving the editor throws', () => {
    const { nav, selection, stop } = setup()
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    selection.setState({
      commitEdit: () => {
        throw new Error('boom')
      },
    })
    nav.getState().stepDay(-1)
    expect(log).toHaveBeenCalledWith('[data] saving the editor failed', expect.any(Error))
    expect(selection.getState().selected).toBeNull()
    log.mockRestore()
    stop()
  })
})

describe('the own part reorder rule', () => {
  const own = ['a', 'b', 'c']
  it.each([
    ['the first task up', 'a', -1, null],
    ['a task outside the own part (timed or overdue)', 'x', -1, null],
    ['the middle task up', 'b', -1, ['b', 'a', 'c']],
  ] as const)('%s', (_name, id, step, expected) => {
    const calls: [string, string[]][] = []
    reorderOwnPart(own, '2025-03-15', id, step, (date, ids) => calls.push([date, ids]))
    expect(calls).toEqual(expected ? [['2025-03-15', expected]] : [])
  })
})

describe('the order a reorderable list shows', () => {
  const keys = ['a', 'b', 'c']
  it.each([
    ['no drag: the list order', null, keys],
    ['a drag: the order under the pointer', ['c', 'a', 'b'], ['c', 'a', 'b']],
    ['a drag whose keys no longer match (a row left)', ['c', 'a', 'b', 'd'], keys],
    ['a drag missing a new row', ['b', 'a'], keys],
    ['a drag naming another row instead', ['a', 'b', 'x'], keys],
  ] as const)('%s', (_name, local, expected) => {
    expect(shownOrder(keys, local)).toEqual(expected)
  })
})
