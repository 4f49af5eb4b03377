// The day view until the full day page takes its place: the day's rows in one list (overdue, open,
// routines not created yet, done), the add row, and the note as plain text.
import { useEffect, useMemo, useRef } from 'react'
import { useStore } from 'zustand'
import { AnimatePresence, motion, useIsPresent } from 'motion/react'
import type { Day, Routine, Task } from '../backend/records'
import { useAction } from '../actions'
import { addDays, daysBetween } from '../calendar/dates'
import { dayHeaderLabel } from '../calendar/labels'
import { PageSwitch } from '../components/PageSwitch'
import { Reveal } from '../components/Reveal'
import { dayCache, routineActions, taskActions } from '../data'
import { swapInList } from '../data/actions'
import { useLocale, useT } from '../i18n'
import { useReducedMotion } from '../prefs/motion'
import { openAddRow, AddTaskRow } from '../rows/AddTaskRow'
import { recordToggleFlash } from '../rows/flash'
import { rowMotion, type PageContext } from '../rows/rowMotion'
import { rowSummary } from '../rows/rowSummary'
import { TaskRow } from '../rows/TaskRow'
import { TaskRowItem, openRow } from '../rows/TaskRowItem'
import { navStore } from '../stores/nav'
import { ADD_ROW_ID, selectionStore } from '../stores/selection'
import './page.css'

type Item = { kind: 'task'; key: string; task: Task; age: number | null } | { kind: 'virtual'; key: string; routine: Routine; age: null }

const byTime = (a: Task, b: Task) => (a.startTime ?? '99') < (b.startTime ?? '99') ? -1 : (a.startTime ?? '99') > (b.startTime ?? '99') ? 1 : 0

/** The rows of the interim list, top to bottom. */
export function interimItems(day: Day, today: string): Item[] {
  const isToday = day.date === today
  const task = (t: Task, age: number | null = null): Item => ({ kind: 'task', key: t.id, task: t, age })
  const ageOf = (t: Task) => (t.scheduledDate ? Math.max(0, daysBetween(t.scheduledDate, today)) : null)
  const open = day.tasks.filter((t) => t.status === 'todo')
  const done = day.tasks.filter((t) => t.status === 'done')
  return [
    ...(isToday ? day.overdue.map((t) => task(t, ageOf(t))) : []),
    ...open.filter((t) => t.startTime).sort(byTime).map((t) => task(t)),
    ...open.filter((t) => !t.startTime).map((t) => task(t)),
    ...day.virtualRoutines.map((r): Item => ({ kind: 'virtual', key: 'v:' + r.id, routine: r, age: null })),
    ...(isToday ? (day.overdueDone ?? []).map((t) => task(t, ageOf(t))) : []),
    ...done.map((t) => task(t)),
  ]
}

/** The page context of a list: the keys now shown, and those shown at the previous render. */
export function usePageContext(keys: string[], date: string | null, today: string): PageContext {
  const reduced = useReducedMotion()
  const joined = keys.join('\n')
  const pageIds = useMemo(() => new Set(joined ? joined.split('\n') : []), [joined])
  const previous = useRef<ReadonlySet<string> | null>(null)
  const seen = previous.current ?? pageIds
  useEffect(() => {
    previous.current = pageIds
  }, [pageIds])
  return { date, today, pageIds, seen, reduced }
}

function selectedTask(): Task | undefined {
  const id = selectionStore.getState().selected
  return id && id !== ADD_ROW_ID ? taskActions.lookup(id) : undefined
}

function useRowActions(date: string, today: string, ownOrder: string[]) {
  const own = useRef(ownOrder)
  own.current = ownOrder
  const moveToDate = (target: string) => {
    const sel = selectionStore.getState()
    if (sel.editing && sel.editing !== ADD_ROW_ID && sel.commitEdit) {
      sel.commitEdit({ scheduledDate: target })
      return
    }
    const task = selectedTask()
    if (task) taskActions.moveTask(task.id, target)
  }
  const reorder = (step: number) => {
    const task = selectedTask()
    const next = task ? swapInList(own.current, task.id, step) : undefined
    if (next) taskActions.reorderTasks(date, next)
  }
  useAction('task.selectPrev', () => selectionStore.getState().step(-1))
  useAction('task.selectNext', () => selectionStore.getState().step(1))
  useAction('task.deselect', () => selectionStore.getState().select(null))
  useAction('task.new', () => {
    if (selectionStore.getState().editing !== ADD_ROW_ID) openAddRow()
  })
  useAction('task.toggle', () => {
    const task = selectedTask()
    if (!task) return
    recordToggleFlash(task.id, task.status === 'done' ? 'undone' : 'done')
    taskActions.toggleTask(task.id)
  })
  useAction('task.edit', () => {
    const task = selectedTask()
    if (task) openRow(task.id)
  })
  useAction('task.delete', () => {
    const task = selectedTask()
    if (task) void taskActions.deleteTask(task.id)
  })
  useAction('task.moveUp', () => reorder(-1))
  useAction('task.moveDown', () => reorder(1))
  useAction('task.toTomorrow', () => moveToDate(addDays(today, 1)))
  useAction('task.toToday', () => moveToDate(today))
}

/** A list item that knows whether it is leaving (then its row is inert). */
function RowSlot({ item, actions }: { item: Item; actions: typeof taskActions }) {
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
  const items = useMemo(() => (day ? interimItems(day, today) : []), [day, today])
  const taskKeys = useMemo(() => items.filter((i) => i.kind === 'task').map((i) => i.key), [items])
  const ownOrder = useMemo(
    () => items.filter((i): i is Extract<Item, { kind: 'task' }> => i.kind === 'task' && !i.task.startTime && i.task.status === 'todo' && i.task.scheduledDate === date).map((i) => i.key),
    [items, date],
  )
  const page = usePageContext(taskKeys, date, today)
  useRowActions(date, today, ownOrder)
  useEffect(() => {
    selectionStore.getState().setOrder(taskKeys)
  }, [taskKeys])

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
                const summary = rowSummary(item.kind === 'task' ? { kind: 'task', task: item.task, age: item.age } : { kind: 'virtual', routine: item.routine })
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
