// The page context of a list of rows, shared by the day page and the list views.
import { useEffect, useMemo, useRef } from 'react'
import { useReducedMotion } from '../prefs'
import { selectionStore, type SelectionStore } from '../stores'
import type { PageContext } from './items'

/**
 * The set of `keys`, the same Set object for as long as the keys read the same, and the set of
 * the previous render (the current one on the first render).
 */
export function useKeySets(keys: readonly string[]): { pageIds: ReadonlySet<string>; seen: ReadonlySet<string> } {
  const joined = keys.join('\u0000')
  const pageIds = useMemo<ReadonlySet<string>>(() => new Set(keys), [joined])
  const previous = useRef(pageIds)
  const seen = previous.current
  useEffect(() => {
    previous.current = pageIds
  })
  return { pageIds, seen }
}

/**
 * The page context of a list of rows (`date` "" for a list without a date). The keys are also
 * published to the selection store as its keyboard order whenever they change.
 */
export function useListContext(
  keys: readonly string[],
  date: string,
  today: string,
  selection: SelectionStore = selectionStore,
): PageContext {
  const reduced = useReducedMotion()
  const { pageIds, seen } = useKeySets(keys)
  useEffect(() => {
    selection.getState().setOrder([...pageIds])
  }, [pageIds, selection])
  return useMemo(() => ({ date, today, pageIds, seen, reduced }), [date, today, pageIds, seen, reduced])
}
