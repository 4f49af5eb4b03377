// The day view until the full day page takes its place: the day's rows in one list (schedule,
// tasks, done), the add row, and the note as plain text.
import { useCallback, useMemo, useRef } from 'react'
import { useStore } from 'zustand'
import { AnimatePresence, motion, useIsPresent } from 'motion/react'
import { dayHeaderLabel } from '../calendar/labels'
import { PageSwitch } from '../components/PageSwitch'
import { Reveal } from '../components/Reveal'
import { dayCache, routineActions, taskActions } from '../data'
import { useListContext } from '../day/context'
import { groupDayPage, swapWithNeighbour, type RowItem } from '../day/group'
import { useLocale, useT } from '../i18n'
import { AddTaskRow } from '../rows/AddTaskRow'
import { rowMotion } from '../rows/rowMotion'
import { rowSummary } from '../rows/rowSummary'
import { TaskRow } from '../rows/TaskRow'
import { TaskRowItem } from '../rows/TaskRowItem'
import { useRowActions } from '../rows/useRowActions'
import { navStore } from '../stores/nav'
import './page.css'

/** A list item that knows whether it is leaving (then its row is inert). */
function RowSlot({ item, actions }: { item: RowItem; actions: typeof taskActions }) {
  const present = useIsPresent()
  if (item.kind === 'virtual') {
    const r = item.routine
    return <TaskRow kind="routine" ghost title={r.title} note={r.note} startTime={r.startTime} endTime={r.endTime} />
  }
  return <TaskRowItem task={item.task} age={item.age} leaving={!present} actions={actions} />
}

function DayBody({ date }: { date: string }) {
  const t = useT()
  const locale = useLocale()
  const today = useStore(navStore, (s) => s.today)
  const day = dayCache.useDay(date)
  const groups = useMemo(() => (day ? groupDayPage(day, today) : null), [day, today])
  const items = useMemo<RowItem[]>(() => (groups ? [...groups.schedule, ...groups.tasks, ...groups.done] : []), [groups])
  const taskKeys = useMemo(() => items.filter((i) => i.kind === 'task').map((i) => i.key), [items])
  const ownOrder = useMemo(() => groups?.taskParts.own.map((i) => i.key) ?? [], [groups])
  const page = useListContext(taskKeys, date, today)
  const own = useRef(ownOrder)
  own.current = ownOrder
  const reorder = useCallback((id: string, step: -1 | 1) => {
    const next = swapWithNeighbour(own.current, id, step)
    if (next) taskActions.reorderTasks(date, next)
  }, [date])
  useRowActions({ today, reorder })

  return (
    <div className="qy-page">
      <header className="qy-page__head">
        <Reveal as="h1" variant="page" className="qy-page__numeral">
          {Number(date.slice(8))}
        </Reveal>
        <Reveal as="p" variant="page" index={1} className="vn-label qy-page__sub">
          {dayHeaderLabel(date, locale)}
        </Reveal>
      </header>
      {day ? (
        <Reveal variant="page" index={2}>
          <ul className="qy-list" aria-label={t('group.tasks')}>
            <AnimatePresence custom={page.pageIds} initial={false}>
              {items.map((item) => {
                const summary = rowSummary(item)
                return (
                  <motion.li key={item.key} className="qy-list__item" aria-label={summary} data-key={item.key} {...rowMotion(item, page)}>
                    <RowSlot item={item} actions={taskActions} />
                  </motion.li>
                )
              })}
            </AnimatePresence>
            <li className="qy-list__item">
              <AddTaskRow date={date} today={today} actions={{ addTask: taskActions.addTask, addRoutine: routineActions.addRoutine }} />
            </li>
          </ul>
        </Reveal>
      ) : null}
      {day && day.note.contentMd.trim() !== '' ? (
        <Reveal as="section" variant="page" index={3} className="qy-interim-note" aria-labelledby={`qy-note-${date}`}>
          <h2 id={`qy-note-${date}`} className="vn-label">
            {t('group.note')}
          </h2>
          <div className="qy-interim-note__text">{day.note.contentMd}</div>
        </Reveal>
      ) : null}
    </div>
  )
}

export function InterimDayList() {
  const date = useStore(navStore, (s) => s.date)
  return (
    <PageSwitch switchKey={date} className="qy-page-switch">
      <DayBody date={date} />
    </PageSwitch>
  )
}
