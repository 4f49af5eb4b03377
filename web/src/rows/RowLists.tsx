// The lists of rows every page draws: plain lists (rows enter, leave and move with the row motions) and
// the reorderable list of the day's own tasks, whose rows can be dragged up and down. Until the
// page's rows are live (see liveRows) both draw their rows as plain list items.
import { useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react'
import { AnimatePresence, motion, Reorder, useDragControls, useIsPresent } from 'motion/react'
import { taskActions } from '../data'
import { useT } from '../i18n'
import { isPrimaryPress, type PointerPress } from '../model'
import { rowMotion } from './rowMotion'
import { rowSummary } from './rowSummary'
import { TaskRow } from './TaskRow'
import { TaskRowItem, type RowActions } from './TaskRowItem'
import { selectionStore, type SelectionStore } from '../stores'
import type { PageContext, RowItem, TaskItem } from './items'
import { useRowsLive } from './liveRows'
import './rowLists.css'

function RowSlot({ item, lifted, actions }: { item: RowItem; lifted?: boolean; actions: RowActions }) {
  const present = useIsPresent()
  if (item.kind === 'virtual') {
    const r = item.routine
    return <TaskRow kind="routine" ghost title={r.title} note={r.note} startTime={r.startTime} endTime={r.endTime} />
  }
  return <TaskRowItem task={item.task} age={item.age} lifted={lifted} leaving={!present} actions={actions} />
}

interface PlainRowsProps {
  items: readonly RowItem[]
  page: PageContext
  /** Drawn after the rows, outside the row motions (the add row). */
  tail?: ReactNode
  actions?: RowActions
}

/** The rows as plain list items, with nothing that animates or drags. */
function StillItems({ items, actions, draggable }: { items: readonly RowItem[]; actions: RowActions; draggable?: boolean }) {
  const t = useT()
  return items.map((item) => (
    <li key={item.key} className="qy-day__item" aria-label={rowSummary(item, t)} data-draggable={draggable ? '' : undefined}>
      <RowSlot item={item} actions={actions} />
    </li>
  ))
}

export function PlainRows({ items, page, tail, actions = taskActions }: PlainRowsProps) {
  const t = useT()
  const live = useRowsLive()
  // The add row keeps its place (and its editor) when the rows go live.
  return (
    <ul className="qy-day__list">
      {live ? (
        <AnimatePresence custom={page.pageIds} initial={false}>
          {items.map((item) => (
            <motion.li key={item.key} className="qy-day__item" aria-label={rowSummary(item, t)} {...rowMotion(item, page)}>
              <RowSlot item={item} actions={actions} />
            </motion.li>
          ))}
        </AnimatePresence>
      ) : (
        <StillItems items={items} actions={actions} />
      )}
      {tail ? <li className="qy-day__item">{tail}</li> : null}
    </ul>
  )
}

/** The same keys, in any order. */
function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false
  const set = new Set(b)
  return a.every((k) => set.has(k))
}

function sameOrder(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((k, i) => k === b[i])
}

/**
 * The order a list shows: the order under the pointer while a drag runs and it still names exactly
 * the list's keys, else the list's own.
 */
export function shownOrder(keys: readonly string[], local: readonly string[] | null): readonly string[] {
  return local && sameKeys(local, keys) ? local : keys
}

interface Drag {
  key: string
  start: readonly string[]
  order: readonly string[]
}

/** Fields that keep a press that starts on them to themselves (text selection, not a drag). */
const TEXT_INPUT_TAGS = new Set(['INPUT', 'SELECT', 'TEXTAREA'])

/** What `pressStartsDrag` reads of a press; `currentTarget` is the list item. */
export interface ItemPress extends PointerPress {
  target: EventTarget | null
  currentTarget: EventTarget | null
}

/**
 * Whether a press on a reorderable item starts a drag of it: a primary press, not on a text field
 * inside the item, and not while the item's row is being edited. The editor is read from the
 * selection store at the press rather than passed down, so that opening or closing an editor
 * re-renders no list item: a re-render of one item makes the page's layout group measure every
 * row on it.
 */
export function pressStartsDrag(press: ItemPress, key: string, selection: SelectionStore = selectionStore): boolean {
  if (!isPrimaryPress(press) || selection.getState().editing === key) return false
  const target = press.target
  if (target === press.currentTarget || !(target instanceof Element)) return true
  return !TEXT_INPUT_TAGS.has(target.tagName) && (target as HTMLElement).isContentEditable !== true
}

function OwnItem({
  item,
  page,
  lifted,
  onDragStart,
  onDragEnd,
  label,
  actions,
}: {
  item: TaskItem
  page: PageContext
  lifted: boolean
  onDragStart(key: string): void
  onDragEnd(): void
  label: string
  actions: RowActions
}) {
  const present = useIsPresent()
  const controls = useDragControls()
  return (
    <Reorder.Item
      as="li"
      value={item.key}
      className="qy-day__item"
      aria-label={label}
      // The rows are reached by the page's keys, not by tabbing through the list.
      tabIndex={undefined}
      drag={present ? 'y' : false}
      dragListener={false}
      dragControls={controls}
      onPointerDown={(e: ReactPointerEvent<HTMLLIElement>) => {
        if (pressStartsDrag(e, item.key)) controls.start(e)
      }}
      data-draggable={present ? '' : undefined}
      data-lifted={lifted ? '' : undefined}
      onDragStart={() => onDragStart(item.key)}
      onDragEnd={onDragEnd}
      {...rowMotion(item, page)}
    >
      <RowSlot item={item} lifted={lifted} actions={actions} />
    </Reorder.Item>
  )
}

interface OwnRowsProps {
  items: readonly TaskItem[]
  page: PageContext
  /** Called once a drag ends with an order other than the one it started with. */
  onReorder(keys: string[]): void
  actions?: RowActions
}

/** The reorderable list: a drag shows the order under the pointer and commits it when it ends. */
export function OwnRows({ items, page, onReorder, actions = taskActions }: OwnRowsProps) {
  const t = useT()
  const [drag, setDrag] = useState<Drag | null>(null)
  const live = useRowsLive()
  const dragRef = useRef<Drag | null>(null)
  dragRef.current = drag
  const keys = items.map((i) => i.key)
  const order = shownOrder(keys, drag?.order ?? null)
  const byKey = new Map(items.map((i) => [i.key, i]))
  const shown = order.map((k) => byKey.get(k)!)

  const start = (key: string) => {
    const next = { key, start: keys, order: keys }
    dragRef.current = next
    setDrag(next)
  }
  const end = () => {
    const d = dragRef.current
    dragRef.current = null
    setDrag(null)
    if (!d) return
    const finalOrder = shownOrder(keys, d.order)
    if (finalOrder === d.order && !sameOrder(d.order, d.start)) onReorder([...d.order])
  }
  const move = (next: string[]) => {
    const d = dragRef.current
    if (!d) return
    const updated = { ...d, order: next }
    dragRef.current = updated
    setDrag(updated)
  }

  if (!live) {
    return (
      <ul className="qy-day__list qy-day__list--own">
        <StillItems items={items} actions={actions} draggable />
      </ul>
    )
  }
  return (
    <Reorder.Group as="ul" axis="y" values={order as string[]} onReorder={move} className="qy-day__list qy-day__list--own">
      <AnimatePresence custom={page.pageIds} initial={false}>
        {shown.map((item) => (
          <OwnItem
            key={item.key}
            item={item}
            page={page}
            lifted={drag?.key === item.key}
            onDragStart={start}
            onDragEnd={end}
            label={rowSummary(item, t)}
            actions={actions}
          />
        ))}
      </AnimatePresence>
    </Reorder.Group>
  )
}
