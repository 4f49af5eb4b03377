// The keyboard actions of a list of task rows (select, toggle, edit, delete, move, date moves) and
// the pointer rule that moves the selection to the row a press lands on. A view registers them
// while it is mounted; the day page and the list views each pass their own reorder rule.
import { useEffect, useLayoutEffect, useRef } from 'react'
import type { Task } from '../backend'
import { ACTION_NAMES, actionRegistry, type ActionName, type ActionRegistry } from '../actions'
import { addDays } from '../calendar'
import { POPOVER_ATTR } from '../components'
import { taskActions } from '../data'
import { ADD_ROW_ID, selectionStore, type SelectionStore } from '../stores'
import { recordToggleFlash } from './flash'

/** Moves a task one step up (−1) or down (+1) in the view's own order. */
type ReorderRule = (taskId: string, step: -1 | 1) => void

/** What the row actions need of the task actions. */
export interface RowActionTargets {
  lookup(id: string): Task | undefined
  toggleTask(id: string): unknown
  deleteTask(id: string): unknown
  moveTask(id: string, date: string | null): unknown
}

export interface RowActionOptions {
  /** The clock's date: the date moves count from it, never from the page's date. */
  today: string
  /** The view's reorder rule; without one, moving up and down does nothing. */
  reorder?: ReorderRule
  actions?: RowActionTargets
  selection?: SelectionStore
  registry?: ActionRegistry
  /** Where the pointer rule listens (the document by default). */
  pointerRoot?: Document | null
}

/** The row actions: every `task.*` action of the page. */
export type RowActionName = Extract<ActionName, `task.${string}`>

export const ROW_ACTION_NAMES: readonly RowActionName[] = ACTION_NAMES.filter((name): name is RowActionName =>
  name.startsWith('task.'),
)

interface HandlerDeps {
  today(): string
  reorder(): ReorderRule | undefined
  actions(): RowActionTargets
  selection: SelectionStore
}

/** The selected task: set, not the add row, and known to the caches. */
function selectedTask(deps: HandlerDeps): Task | undefined {
  const id = deps.selection.getState().selected
  return id && id !== ADD_ROW_ID ? deps.actions().lookup(id) : undefined
}

/** The handlers of the row actions, reading the view's latest values through `deps`. */
export function createRowActionHandlers(deps: HandlerDeps): Record<RowActionName, () => void> {
  const { selection } = deps
  const moveTo = (target: string) => {
    const s = selection.getState()
    if (s.editing !== null && s.editing !== ADD_ROW_ID && s.commitEdit) {
      s.commitEdit({ scheduledDate: target })
      return
    }
    const task = selectedTask(deps)
    if (task) deps.actions().moveTask(task.id, target)
  }
  const move = (step: -1 | 1) => {
    const rule = deps.reorder()
    const task = selectedTask(deps)
    if (rule && task) rule(task.id, step)
  }
  return {
    'task.selectPrev': () => selection.getState().step(-1),
    'task.selectNext': () => selection.getState().step(1),
    'task.deselect': () => selection.getState().select(null),
    // Opening the add row while it is open leaves it as it is.
    'task.new': () => void selection.getState().openRow(ADD_ROW_ID),
    'task.toggle': () => {
      const task = selectedTask(deps)
      if (!task) return
      recordToggleFlash(task.id, task.status === 'done' ? 'undone' : 'done')
      deps.actions().toggleTask(task.id)
    },
    'task.edit': () => {
      const task = selectedTask(deps)
      if (task) selection.getState().openRow(task.id, { select: true })
    },
    'task.delete': () => {
      const task = selectedTask(deps)
      if (task) void deps.actions().deleteTask(task.id)
    },
    'task.moveUp': () => move(-1),
    'task.moveDown': () => move(1),
    'task.toTomorrow': () => moveTo(addDays(deps.today(), 1)),
    'task.toToday': () => moveTo(deps.today()),
  }
}

/** Where a press counts for the pointer rule: the main column and the sidebar. */
const AREA_SELECTOR = '.qy-main, .qy-sidebar'

/** Presses on these never move the selection. */
const POINTER_EXEMPT_SELECTOR = [
  'button',
  'a[href]',
  'input',
  'textarea',
  'select',
  'label',
  '[contenteditable]:not([contenteditable="false"])',
  ...['button', 'checkbox', 'switch', 'radio', 'tab', 'option', 'grid', 'slider', 'dialog'].map((r) => `[role="${r}"]`),
  '.qy-sidecal',
  '.qy-note-view',
  `[${POPOVER_ATTR}]`,
].join(', ')

/** What a press does to the selection: select a row, clear it, or nothing. */
type PointerOutcome = { select: string } | 'clear' | null

/**
 * The pointer rule for a press on `target`: only while no row is being edited and some row is
 * selected, and only inside the main column or the sidebar, away from anything interactive. A row
 * in the keyboard order is selected, a press on no row clears the selection, the add row (or a
 * row that cannot be selected) changes nothing.
 */
export function pointerOutcome(
  target: EventTarget | null,
  state: { selected: string | null; editing: string | null; order: readonly string[] },
): PointerOutcome {
  if (state.editing !== null || state.selected === null) return null
  const el = target instanceof Element ? target : target instanceof Node ? target.parentElement : null
  if (!el || !el.closest(AREA_SELECTOR) || el.closest(POINTER_EXEMPT_SELECTOR)) return null
  const row = el.closest('[data-row-id]')
  if (!row) return 'clear'
  const id = row.getAttribute('data-row-id')
  if (!id || id === ADD_ROW_ID || !state.order.includes(id)) return null
  return { select: id }
}

/** Installs the pointer rule on `root` (capture phase); answers its remover. */
function installPointerRule(root: Document, selection: SelectionStore): () => void {
  const onPress = (e: PointerEvent) => {
    if (e.button !== 0) return
    const outcome = pointerOutcome(e.target, selection.getState())
    if (outcome === 'clear') selection.getState().select(null)
    else if (outcome) selection.getState().select(outcome.select)
  }
  root.addEventListener('pointerdown', onPress, true)
  return () => root.removeEventListener('pointerdown', onPress, true)
}

/**
 * Registers the row actions and the pointer rule for as long as the calling view is mounted. The
 * newest options passed in are the ones the actions use.
 */
export function useRowActions(options: RowActionOptions): void {
  const latest = useRef(options)
  useLayoutEffect(() => {
    latest.current = options
  })
  const selection = options.selection ?? selectionStore
  const registry = options.registry ?? actionRegistry
  const root = options.pointerRoot === undefined ? (typeof document === 'undefined' ? null : document) : options.pointerRoot

  useEffect(() => {
    const handlers = createRowActionHandlers({
      today: () => latest.current.today,
      reorder: () => latest.current.reorder,
      actions: () => latest.current.actions ?? taskActions,
      selection,
    })
    const removers = ROW_ACTION_NAMES.map((name) => registry.registerAction(name, handlers[name]))
    if (root) removers.push(installPointerRule(root, selection))
    return () => {
      for (const remove of removers) remove()
    }
  }, [selection, registry, root])
}
