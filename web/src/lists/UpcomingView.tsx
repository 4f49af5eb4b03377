// What is late and what is coming: the overdue tasks, then one group per day of the next fourteen
// days that has tasks. Tasks keep their dates' order here; moving them up or down does nothing.
import { useMemo } from 'react'
import { useStore } from 'zustand'
import { LayoutGroup } from 'motion/react'
import { addDays } from '../calendar/dates'
import { dayCache, listStore, routineActions, taskActions } from '../data'
import { upcomingRange } from '../data/listStore'
import { useListContext } from '../day/context'
import { useLocale, useT } from '../i18n'
import { AddTaskRow } from '../rows/AddTaskRow'
import { navStore } from '../stores/nav'
import { groupUpcoming, upcomingDayLabel, upcomingKeys } from './group'
import { ListGroup, ListView } from './ListView'
import { RowList } from './RowList'

const OVERDUE = { kind: 'overdue' } as const
const addTargets = { addTask: taskActions.addTask, addRoutine: routineActions.addRoutine }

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
  const loaded = overdue !== undefined && range !== undefined

  let index = 1
  return (
    <ListView title={t('nav.upcoming')} className="qy-upcoming">
      <LayoutGroup id="qy-upcoming">
        {model.overdue.length > 0 ? (
          <ListGroup index={index++} heading={t('upcoming.overdue')}>
            <RowList items={model.overdue} page={page} />
          </ListGroup>
        ) : null}
        {model.days.map((d) => (
          <ListGroup
            key={d.date}
            index={index++}
            heading={
              <button type="button" className="qy-dayheading" onClick={() => navStore.getState().goToDate(d.date)}>
                {upcomingDayLabel(d.date, today, locale)}
              </button>
            }
          >
            <RowList items={d.items} page={page} />
          </ListGroup>
        ))}
        {loaded ? (
          <ListGroup index={index++}>
            <ul className="qy-rowlist">
              <li className="qy-rowlist__item">
                <AddTaskRow date={tomorrow} today={today} actions={addTargets} />
              </li>
            </ul>
          </ListGroup>
        ) : null}
      </LayoutGroup>
    </ListView>
  )
}
