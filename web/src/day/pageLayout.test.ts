import { describe, expect, it } from 'vitest'
import { pageNodeGroup, type GroupNode } from './pageLayout'

/** A row's layout tracking: notes its place once per update, tells its listeners when it does. */
function row(name: string, noted: string[]) {
  const listeners: (() => void)[] = []
  const node = {
    isLayoutDirty: false,
    willUpdate() {
      if (node.isLayoutDirty) return
      node.isLayoutDirty = true
      noted.push(name)
      listeners.forEach((l) => l())
    },
    addEventListener(_name: string, listener: () => void) {
      listeners.push(listener)
      return () => listeners.splice(listeners.indexOf(listener), 1)
    },
  }
  return node as unknown as GroupNode & { isLayoutDirty: boolean }
}

function page() {
  const noted: string[] = []
  const group = pageNodeGroup()
  const rows = ['a', 'b', 'c'].map((n) => row(n, noted))
  rows.forEach((r) => group.add(r))
  return { group, rows, noted }
}

describe('the day page layout group', () => {
  it('a row about to change has every other row note its place, each once', () => {
    const { rows, noted } = page()
    rows[1].willUpdate(false)
    expect(noted.sort()).toEqual(['a', 'b', 'c'])
  })

  it('a row removed from a page that stays has the others note their places', () => {
    const { group, rows, noted } = page()
    group.remove(rows[0])
    expect(noted.sort()).toEqual(['b', 'c'])
    // The removed row no longer takes part.
    noted.length = 0
    rows.slice(1).forEach((r) => (r.isLayoutDirty = false))
    rows[1].willUpdate(false)
    expect(noted.sort()).toEqual(['b', 'c'])
  })

  it('rows of a leaving page go without any row being measured; a page shown again behaves as before', () => {
    const { group, rows, noted } = page()
    group.leave()
    // As each row unmounts it is told to note its own place (for a successor), then removed.
    rows.forEach((r) => {
      r.willUpdate(false)
      group.remove(r)
    })
    expect(noted).toEqual([])

    const again = page()
    again.group.leave()
    again.group.stay()
    again.group.remove(again.rows[2])
    expect(again.noted.sort()).toEqual(['a', 'b'])
  })
})
