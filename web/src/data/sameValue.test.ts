import { describe, expect, it } from 'vitest'
import { sameValue } from './hub'

describe('sameValue', () => {
  const note = 'x'.repeat(100_000)
  it.each([
    ['one object', { a: 1 }, { a: 1 }, true],
    ['members in another order', { a: 1, b: [1, 2] }, { b: [1, 2], a: 1 }, true],
    ['a member set to undefined and one left out', { a: 1, b: undefined }, { a: 1 }, true],
    ['a changed member deep inside', { t: [{ id: 'a', done: false }] }, { t: [{ id: 'a', done: true }] }, false],
    ['an extra member', { a: 1 }, { a: 1, b: null }, false],
    ['null and a missing member', { a: null }, {}, false],
    ['arrays of other lengths', [1, 2], [1, 2, 3], false],
    ['an array and an object', [1], { 0: 1 }, false],
    ['a number and its text', { a: 1 }, { a: '1' }, false],
    ['undefined in an array writes as null', [undefined], [null], true],
    ['a long note, same text', { date: 'd', note: note }, { date: 'd', note: `${note}` }, true],
    ['a long note, last character changed', { note }, { note: `${note.slice(0, -1)}y` }, false],
    ['undefined on one side', undefined, {}, false],
  ])('%s', (_name, a, b, same) => {
    expect(sameValue(a, b)).toBe(same)
    expect(sameValue(b, a)).toBe(same)
    // Agrees with comparing the JSON texts wherever those do not depend on member order.
    if (_name !== 'members in another order' && a !== undefined && b !== undefined) {
      expect(JSON.stringify(a) === JSON.stringify(b)).toBe(same)
    }
  })
})
