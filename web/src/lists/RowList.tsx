// A plain list of rows for the list views: each row enters, leaves and moves with the row
// motions; a row in its exit animation is inert.
import { AnimatePresence, motion, useIsPresent } from 'motion/react'
import type { PageContext, RowItem } from '../day/group'
import { taskActions } from '../data'
import { useT } from '../i18n'
import { rowMotion } from '../rows/rowMotion'
import { rowSummary } from '../rows/rowSummary'
import { TaskRow } from '../rows/TaskRow'
import { TaskRowItem, type RowActions } from '../rows/TaskRowItem'

function RowSlot({ item, actions }: { item: RowItem; actions: RowActions }) {
  const present = useIsPresent()
  if (item.kind === 'virtual') {
    const r = item.routine
    return <TaskRow kind="routine" ghost title={r.title} note={r.note} startTime={r.startTime} endTime={r.endTime} />
  }
  return <TaskRowItem task={item.task} age={item.age} leaving={!present} actions={actions} />
}

export interface RowListProps {
  items: readonly RowItem[]
  page: PageContext
  /** The list's accessible name. */
  label?: string
  actions?: RowActions
}

export function RowList({ items, page, label, actions = taskActions }: RowListProps) {
  const t = useT()
  return (
    <ul className="qy-rowlist" aria-label={label}>
      <AnimatePresence custom={page.pageIds} initial={false}>
        {items.map((item) => (
          <motion.li key={item.key} className="qy-rowlist__item" aria-label={rowSummary(item, t)} {...rowMotion(item, page)}>
            <RowSlot item={item} actions={actions} />
          </motion.li>
        ))}
      </AnimatePresence>
    </ul>
  )
}
