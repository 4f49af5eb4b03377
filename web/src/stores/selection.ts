// Which row is selected or being edited, the order of the rows on screen, and a reveal that waits
// for its row to show up.
import { createStore, type StoreApi } from 'zustand/vanilla'
import type { NavStore } from './nav'
import type { TaskPatch } from '../backend'

/** Id of the add row. */
export const ADD_ROW_ID = '__add__'
/** How long a reveal waits for its row, in ms. */
const PENDING_REVEAL_MS = 3000

interface PendingReveal {
  id: string
  at: number
}

export interface SelectionState {
  selected: string | null
  editing: string | null
  /** Ids of the rows shown, top to bottom. */
  order: string[]
  /** Saves the open editor, with extra fields to save along (a date); set by the editor. */
  commitEdit: CommitEdit | null
  pending: PendingReveal | null

  select(id: string | null): void
  reveal(id: string): void
  edit(id: string | null): void
  /**
   * Opens the row `id` for editing (and selects it, with `select`): another row's open editor saves
   * first, and when it refuses to close (its title needs fixing) it stays open and the row does not
   * open. Answers whether the row is open.
   */
  openRow(id: string, options?: { select?: boolean }): boolean
  setOrder(ids: string[]): void
  step(delta: number): void
  reset(): void
  setCommitEdit(fn: CommitEdit | null): void
}

/** Extra fields a commit saves along with the editor's own (the date actions pass a date). */
export type CommitExtra = Pick<TaskPatch, 'scheduledDate'>
/** Answers false when the editor refused to close (its input needs fixing first). */
export type CommitEdit = (extra?: CommitExtra) => boolean | void

export type SelectionStore = StoreApi<SelectionState>

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i])
}

export function createSelectionStore(now: () => number = Date.now): SelectionStore {
  const fresh = (p: PendingReveal | null): p is PendingReveal => !!p && now() - p.at <= PENDING_REVEAL_MS

  return createStore<SelectionState>()((set, get) => ({
    selected: null,
    editing: null,
    order: [],
    commitEdit: null,
    pending: null,

    select(id) {
      const s = get()
      if (s.pending) set({ pending: null })
      if (s.selected !== id) set({ selected: id })
    },
    reveal(id) {
      const s = get()
      const pending = { id, at: now() }
      if (s.order.includes(id)) set({ pending, selected: id })
      else set({ pending })
    },
    edit(id) {
      if (get().editing !== id) set({ editing: id })
    },
    openRow(id, { select = false } = {}) {
      const { editing, commitEdit } = get()
      if (editing !== null && editing !== id && commitEdit && commitEdit() === false) return false
      if (select) get().select(id)
      get().edit(id)
      return true
    },
    setOrder(ids) {
      const s = get()
      if (sameIds(ids, s.order)) return
      const order = [...ids]
      if (fresh(s.pending) && order.includes(s.pending.id)) {
        set({ order, selected: s.pending.id, pending: null })
        return
      }
      let selected: string | null = s.selected
      if (selected !== null && !order.includes(selected)) {
        const index = s.order.indexOf(selected)
        selected = index < 0 || order.length === 0 ? null : order[Math.min(index, order.length - 1)]
      }
      set({ order, selected })
    },
    step(delta) {
      const s = get()
      if (s.order.length === 0) return
      const index = s.selected === null ? -1 : s.order.indexOf(s.selected)
      let next: number
      if (index < 0) next = delta > 0 ? 0 : s.order.length - 1
      else next = Math.max(0, Math.min(s.order.length - 1, index + delta))
      set({ selected: s.order[next], pending: null })
    },
    reset() {
      const s = get()
      set({ selected: null, editing: null, commitEdit: null, order: [], pending: fresh(s.pending) ? s.pending : null })
    },
    setCommitEdit(fn) {
      set({ commitEdit: fn })
    },
  }))
}

export const selectionStore: SelectionStore = createSelectionStore()

/**
 * Whenever the view changes: saves the open editor, then clears the selection. Answers the
 * function that stops watching.
 */
export function resetSelectionOnViewChange(nav: NavStore, selection: SelectionStore = selectionStore): () => void {
  return nav.subscribe((state, prev) => {
    if (state.view === prev.view) return
    saveOpenEditor(selection)
    selection.getState().reset()
  })
}

/** Saves the open editor, if any; a failure is logged and leaves the rest to go on. */
export function saveOpenEditor(selection: SelectionStore): void {
  const commit = selection.getState().commitEdit
  if (!commit) return
  try {
    commit()
  } catch (err) {
    console.error('[data] saving the editor failed', err)
  }
}
