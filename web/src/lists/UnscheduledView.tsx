// The tasks without a date, in the user's order, with the finished ones below. The open tasks can
// be dragged into another order; moving a task up or down swaps it with its open neighbour.
import { useCallback, useMemo, useRef } from 'react'
import { useStore } from 'zustand'
import { LayoutGroup } from 'motion/react'
import { listStore, routineActions, taskActions } from '../data'
import { useT } from '../i18n'
import { swapInList } from '../model'
import { AddTaskRow, ListGroup, ListView, LiveRowsScope, OwnRows, PlainRows, useListContext, useRowActions } from '../rows'
import { navStore } from '../stores'
import { groupUnscheduled } from './group'

const UNSCHEDULED = { kind: 'unscheduled' } as const
const addTargets = { addTask: taskActions.addTask, addRoutine: routineActions.addRoutine }

/** The open tasks with `id` swapped with its neighbour; nothing at the ends or for a task not open. */
function unscheduledReorder(openKeys: readonly string[], id: string, step: -1 | 1): void {
  const next = swapInList(openKeys, id, step)
  if (next) taskActions.reorderTasks(null, next)
}

const dragReorder = (keys: string[]) => taskActions.reorderTasks(null, keys)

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
  useRowActions({ today, reorder })

  return (
    <ListView title={t('nav.unscheduled')} className="qy-unscheduled">
      <LayoutGroup id="qy-unscheduled">
        <LiveRowsScope ready={list !== undefined}>
          <ListGroup index={1}>
            <OwnRows items={model.open} page={page} onReorder={dragReorder} />
            <PlainRows items={[]} page={page} tail={<AddTaskRow date={null} today={today} actions={addTargets} />} />
          </ListGroup>
          {model.done.length > 0 ? (
            <ListGroup index={2} heading={t('group.done')}>
              <PlainRows items={model.done} page={page} />
            </ListGroup>
          ) : null}
        </LiveRowsScope>
      </LayoutGroup>
    </ListView>
  )
}
