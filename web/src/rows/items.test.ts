import { act, createElement, StrictMode, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { describe, expect, it } from 'vitest'
import { createSelectionStore } from '../stores'
import type { PageContext } from './items'
import { useListContext } from './listContext'

;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

const TODAY = '2025-03-12'

describe('useListContext', () => {
  it('keeps the same set for equal keys, remembers the previous set and publishes the order', async () => {
    const selection = createSelectionStore()
    const seenContexts: PageContext[] = []
    let setKeys: (keys: string[]) => void = () => {}
    function List() {
      const [keys, set] = useState(['a', 'b'])
      setKeys = set
      seenContexts.push(useListContext(keys, '', TODAY, selection))
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(StrictMode, null, createElement(List))))
    const first = seenContexts.at(-1)!
    expect([...first.pageIds]).toEqual(['a', 'b'])
    expect(first.seen).toBe(first.pageIds)
    expect(selection.getState().order).toEqual(['a', 'b'])

    await act(async () => setKeys(['a', 'b'])) // a new array with equal keys
    await act(async () => setKeys(['a', 'b', 'c']))
    const after = seenContexts.at(-1)!
    expect([...after.pageIds]).toEqual(['a', 'b', 'c'])
    expect(after.seen).toBe(first.pageIds)
    expect(selection.getState().order).toEqual(['a', 'b', 'c'])
    await act(async () => root.unmount())
  })
})
