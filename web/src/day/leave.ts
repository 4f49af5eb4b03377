// Leaving a day page for another date: the open editor saves first, then the selection starts
// afresh for the new page (only while the day view is still the one shown).
import type { NavStore } from '../stores'
import { saveOpenEditor, type SelectionStore } from '../stores'

function leaveDayPage(nav: NavStore, selection: SelectionStore): void {
  saveOpenEditor(selection)
  if (nav.getState().view === 'day') selection.getState().reset()
}

/**
 * Saves the open editor and resets the selection whenever the shown date changes, before anything
 * draws the new date. Answers the function that stops watching.
 */
export function watchDateChanges(nav: NavStore, selection: SelectionStore): () => void {
  return nav.subscribe((state, prev) => {
    if (state.date !== prev.date) leaveDayPage(nav, selection)
  })
}
