// What is late and what is coming: the overdue tasks, then one group per day of the next fourteen
// days that has tasks. Tasks keep their dates' order here; moving them up or down does nothing.
// A long list appears in two steps: the first rows at once, the rest from the next frame.
import { startTransition, useEffect, useMemo, useState } from 'react'
import { useStore } from 'zustand'
import { LayoutGroup } from 'motion/react'
import { addDays } from '../calendar'
import { dayCache, listStore, routineActions, taskActions, upcomingRange } from '../data'
import { useLocale, useT } from '../i18n'
import { AddTaskRow, ListGroup, ListView, PlainRows, useListContext, useRowActions } from '../rows'
import { navStore } from '../stores'
import { firstRows, groupUpcoming, upcomingDayLabel, upcomingKeys } from './group'
import './lists.css'

const OVERDUE = { kind: 'overdue' } as const
const addTargets = { addTask: taskActions.addTask, addRoutine: routineActions.addRoutine }

/**
 * Rows drawn when the view appears: as many one-line rows as the window holds, and a few more; the
 * rest follow a frame later.
 */
function firstRowBudget(windowHeight: number): number {
  return Math.ceil(windowHeight / 30) + 4
}

/** The first rows' budget at first, then, from the frame after, no limit (an interruptible update). */
function useFirstRowsLimit(total: number): number {
  const [limit, setLimit] = useState(() => firstRowBudget(typeof window === 'undefined' ? 1200 : window.innerHeight))
  useEffect(() => {
    if (limit >= total) return
    const frame = requestAnimationFrame(() => startTransition(() => setLimit(Infinity)))
    return () => cancelAnimationFrame(frame)
  }, [limit, total])
  return limit
}

export function UpcomingView() {
  const t = useT()
  const locale = useLocale()
  const today = useStore(navStore, (s) => s.today)
  const tomorrow = addDays(today, 1)
  const overdue = listStore.useTaskList(OVERDUE)
  const range = listStore.useTaskList(upcomingRange(today))
  const day = dayCache.useDay(today)
  const overdueDone = day?.overdueDone
  const model = useMemo(() => groupUpcoming(overdue ?? [], overdueDone ?? [], range ?? [], today), [overdue, overdueDone, range, today])
  const keys = useMemo(() => upcomingKeys(model), [model])
  const page = useListContext(keys, tomorrow, today)
  // No reorder rule: tasks keep their dates' order here.
  useRowActions({ today })
  const limit = useFirstRowsLimit(keys.length)
  const shown = useMemo(() => firstRows(model, limit), [model, limit])
  const loaded = overdue !== undefined && range !== undefined && shown === model

  let index = 1
  return (
    <ListView title={t('nav.upcoming')} className="qy-upcoming">
      <LayoutGroup id="qy-upcoming">
        {shown.overdue.length > 0 ? (
          <ListGroup index={index++} heading={t('upcoming.overdue')}>
            <PlainRows items={shown.overdue} page={page} />
          </ListGroup>
        ) : null}
        {shown.days.map((d) => (
          <ListGroup
            key={d.date}
            index={index++}
            heading={
              <button type="button" className="qy-dayheading" onClick={() => navStore.getState().goToDate(d.date)}>
                {upcomingDayLabel(d.date, today, locale)}
              </button>
            }
          >
            <PlainRows items={d.items} page={page} />
          </ListGroup>
        ))}
        {loaded ? (
          <ListGroup index={index++}>
            <PlainRows items={[]} page={page} tail={<AddTaskRow date={tomorrow} today={today} actions={addTargets} />} />
          </ListGroup>
        ) : null}
      </LayoutGroup>
    </ListView>
  )
}
