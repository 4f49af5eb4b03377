import { describe, expect, it } from 'vitest'
import { durations, easings } from '../prefs'
import { growIn, growInProps } from './motion'
import { byDateThenUserOrder, byStartThenUserOrder, byUserOrder, insertSorted, ordinal, swapInList } from './order'
import { isPrimaryPress, type PointerPress } from './press'

interface Row {
  id: string
  sortOrder: number
  scheduledDate: string | null
  startTime: string | null
}
const row = (id: string, sortOrder: number, scheduledDate: string | null = null, startTime: string | null = null): Row => ({ id, sortOrder, scheduledDate, startTime })
const ids = (rows: readonly Row[]) => rows.map((r) => r.id)

describe('the order of tasks and routines', () => {
  it('compares texts by code units, not in a locale’s order', () => {
    // A locale order puts "a" before "B" and "é" right after "e"; code units do not.
    expect(['a', 'é', 'B', 'f', 'e'].sort(ordinal)).toEqual(['B', 'a', 'e', 'f', 'é'])
    expect(ordinal('x', 'x')).toBe(0)
  })

  // One fixture for every comparator: equal sort orders fall back to the id, by code units ("10"
  // before "9", "B" before "a").
  const rows = [
    row('9', 2, '2025-03-12', '10:00'),
    row('a', 1, '2025-03-11', null),
    row('10', 2, null, '09:00'),
    row('B', 1, '2025-03-12', '09:00'),
    row('c', 0, '2025-03-12', '10:00'),
  ]
  it.each([
    ['the user’s order: sort order, then id', byUserOrder, ['c', 'B', 'a', '10', '9']],
    ['by date, no date first, then the user’s order', byDateThenUserOrder, ['10', 'a', 'c', 'B', '9']],
    ['by start time, none first, then the user’s order', byStartThenUserOrder, ['a', 'B', '10', 'c', '9']],
  ] as const)('%s', (_what, order, expected) => {
    expect(ids([...rows].sort(order))).toEqual(expected)
  })

  it('adds an item in its place without changing the list it was given', () => {
    const list = [row('a', 1), row('c', 3)]
    expect(ids(insertSorted(list, row('b', 2), byUserOrder))).toEqual(['a', 'b', 'c'])
    expect(ids(list)).toEqual(['a', 'c'])
  })
})

describe('swapInList', () => {
  it.each([
    [['a', 'b', 'c'], 'b', -1, ['b', 'a', 'c']],
    [['a', 'b', 'c'], 'b', 1, ['a', 'c', 'b']],
    [['a', 'b', 'c'], 'a', -1, undefined],
    [['a', 'b', 'c'], 'c', 1, undefined],
    [['a', 'b', 'c'], 'x', 1, undefined],
    [['a', 'b'], 'b', 1, undefined],
  ] as const)('%j, %s by %i', (list, id, step, expected) => {
    const before = [...list]
    expect(swapInList(list, id, step)).toEqual(expected)
    expect(list).toEqual(before)
  })
})

describe('a primary press', () => {
  const press = (over: Partial<PointerPress>): PointerPress => ({ pointerType: 'mouse', button: 0, isPrimary: true, ...over })
  it.each([
    ['a left click', press({}), true],
    ['a right click', press({ button: 2 }), false],
    ['a middle click', press({ button: 1 }), false],
    ['a first finger', press({ pointerType: 'touch' }), true],
    ['a second finger', press({ pointerType: 'touch', isPrimary: false }), false],
    ['a pen', press({ pointerType: 'pen' }), true],
    ['a pointerdown a script made without naming its pointer', press({ pointerType: '', isPrimary: false }), false],
  ] as const)('%s: %s', (_what, p, primary) => {
    expect(isPrimaryPress(p)).toBe(primary)
  })
})

describe('the grow-in', () => {
  it('grows from height 0, transparent and blurred, with the height in-out and the rest out, and drops the filter after', () => {
    const grow = growIn()
    expect(grow.initial).toEqual({ height: 0, opacity: 0, filter: 'blur(6px)' })
    expect(grow.animate).toEqual({ height: 'auto', opacity: 1, filter: 'blur(0px)', transitionEnd: { filter: 'none' } })
    expect(grow.transition).toEqual({
      height: { duration: durations.base, ease: easings.inOut },
      opacity: { duration: durations.base, ease: easings.out },
      filter: { duration: durations.base, ease: easings.out },
    })
  })

  it('clips what overflows while it grows, when asked, and lets it show after', () => {
    const grow = growIn(true)
    expect(grow.initial).toMatchObject({ overflow: 'hidden' })
    expect(grow.animate.transitionEnd).toEqual({ filter: 'none', overflow: 'visible' })
  })

  it('as motion props: the transition with the target, or nothing to play under reduced motion', () => {
    expect(growInProps(true)).toEqual({ initial: false })
    const grow = growIn(true)
    expect(growInProps(false, true)).toEqual({ initial: grow.initial, animate: { ...grow.animate, transition: grow.transition } })
  })
})
