// The tasks without a date, in the user's order, with the finished ones below. Moving a task up or
// down swaps it with its neighbour among the open tasks.
import { useCallback, useMemo, useRef } from 'react'
import { useStore } from 'zustand'
import { LayoutGroup } from 'motion/react'
import { listStore, routineActions, taskActions } from '../data'
import { useListContext } from '../day/context'
import { swapWithNeighbour } from '../day/group'
import { useT } from '../i18n'
import { AddTaskRow } from '../rows/AddTaskRow'
import { navStore } from '../stores/nav'
import { groupUnscheduled } from './group'
import { ListGroup, ListView } from './ListView'
import { RowList } from './RowList'

const UNSCHEDULED = { kind: 'unscheduled' } as const
const addTargets = { addTask: taskActions.addTask, addRoutine: routineActions.addRoutine }

/** The open tasks with `id` swapped with its neighbour; nothing at the ends or for a task not open. */
export function unscheduledReorder(openKeys: readonly string[], id: string, step: -1 | 1): void {
  const next = swapWithNeighbour(openKeys, id, step)
  if (next) taskActions.reorderTasks(null, next)
}

export function UnscheduledView() {
  const t = useT()
  const today = useStore(navStore, (s) => s.today)
  const list = listStore.useTaskList(UNSCHEDULED)
  const model = useMemo(() => groupUnscheduled(list ?? []), [list])
  const openKeys = useMemo(() => model.open.map((i) => i.key), [model])
  const keys = useMemo(() => [...openKeys, ...model.done.map((i) => i.key)], [openKeys, model])
  const page = useListContext(keys, '', today)
  const open = useRef(openKeys)
  open.current = openKeys
  const reorder = useCallback((id: string, step: -1 | 1) => unscheduledReorder(open.current, id, step), [])
  void reorder

  return (
    <ListView title={t('nav.unscheduled')} className="qy-unscheduled">
      <LayoutGroup id="qy-unscheduled">
        <ListGroup index={1}>
          <RowList items={model.open} page={page} label={t('nav.unscheduled')} />
          <ul className="qy-rowlist">
            <li className="qy-rowlist__item">
              <AddTaskRow date={null} today={today} actions={addTargets} />
            </li>
          </ul>
        </ListGroup>
        {model.done.length > 0 ? (
          <ListGroup index={2} heading={t('group.done')}>
            <RowList items={model.done} page={page} />
          </ListGroup>
        ) : null}
      </LayoutGroup>
    </ListView>
  )
}
