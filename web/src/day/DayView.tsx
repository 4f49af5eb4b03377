// The day page: the day's number and label, then Schedule, Tasks, Done and the note. Each date is
// its own page body, cross-faded by the page switch; leaving a date saves the open editor first.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react'
import { useStore } from 'zustand'
import { LayoutGroup, motion, useIsPresent } from 'motion/react'
import type { Day } from '../backend'
import { dayHeaderLabel, longDateLabel } from '../calendar'
import { PageSwitch, Reveal, skipLayoutUpdate } from '../components'
import { dayCache, routineActions, taskActions } from '../data'
import { useLocale, useT } from '../i18n'
import { durations, easings, useReducedMotion } from '../prefs'
import { swapInList } from '../model'
import { AddTaskRow, ListGroup, LiveRowsScope, OwnRows, PlainRows, useKeySets, useRowActions, type PageContext } from '../rows'
import { navStore, selectionStore } from '../stores'
import { dayPageKeys, groupDayPage } from './group'
import { watchDateChanges } from './leave'
import { loadNoteModuleAfterFrame, noteModule, type NoteModule } from '../note'
import { markFirstDraw } from '../boot'
import './day.css'

const addTargets = { addTask: taskActions.addTask, addRoutine: routineActions.addRoutine }

/** The gap between the groups of `column`, in pixels (0 when it cannot be read). */
function columnGap(column: HTMLElement | null): number {
  if (!column || typeof getComputedStyle !== 'function') return 0
  const gap = parseFloat(getComputedStyle(column).rowGap)
  return Number.isFinite(gap) ? gap : 0
}

interface DayGroupProps {
  name: string
  heading: string
  headingId: string
  /** Reveal order; the header is 0. */
  index: number
  /** Part of the page's first appearance (then it plays its entrance). */
  entering: boolean
  children: ReactNode
}

/** A group of the day page: one of the list views' groups, entering with the page. */
function DayGroup({ name, heading, headingId, index, entering, children }: DayGroupProps) {
  return (
    <ListGroup
      heading={heading}
      headingId={headingId}
      headingClassName="qy-day__heading"
      className={`qy-day__group qy-day__group--${name}`}
      index={index}
      variant="page"
      enters={entering}
      tracksLayout={false}
    >
      {children}
    </ListGroup>
  )
}

/**
 * A group that is shown only while it has rows. One that becomes empty folds away (height, opacity
 * and the gap above it) and is then removed; one that gains rows is there at once at full height.
 */
function FoldingGroup({ show, column, children }: { show: boolean; column: RefObject<HTMLElement | null>; children: ReactNode }) {
  const reduced = useReducedMotion()
  const [mounted, setMounted] = useState(show)
  if (show && !mounted) setMounted(true)
  if (!show && mounted && reduced) setMounted(false)
  if (!mounted) return null
  const open = { height: 'auto', opacity: 1, marginTop: 0 }
  return (
    <motion.div
      className="qy-day__fold"
      aria-hidden={show ? undefined : true}
      data-leaving={show ? undefined : ''}
      initial={false}
      animate={show ? open : { height: 0, opacity: 0, marginTop: -columnGap(column.current) }}
      transition={show ? { duration: 0 } : { duration: durations.base, ease: easings.inOut }}
      onAnimationComplete={() => {
        if (!show) setMounted(false)
      }}
    >
      {children}
    </motion.div>
  )
}

/**
 * Publishes the page's keyboard order, while the page is the one on screen (not one fading out).
 * A component of its own: the page's leave re-renders it alone, not the page's groups and rows.
 */
function PublishOrder({ pageIds }: { pageIds: ReadonlySet<string> }) {
  const present = useIsPresent()
  useEffect(() => {
    if (present) selectionStore.getState().setOrder([...pageIds])
  }, [pageIds, present])
  return null
}

/** The page's reorder rule: a task of the own part swaps places with its neighbour. */
export function reorderOwnPart(ownKeys: readonly string[], date: string, id: string, step: -1 | 1, reorderTasks: (date: string, ids: string[]) => unknown): void {
  const next = swapInList(ownKeys, id, step)
  if (next) reorderTasks(date, next)
}

interface GroupsProps {
  day: Day
  date: string
  today: string
  NoteView: NoteModule['NoteView']
}

function DayGroups({ day, date, today, NoteView }: GroupsProps) {
  const t = useT()
  const reduced = useReducedMotion()
  const column = useRef<HTMLDivElement>(null)
  const groups = useMemo(() => groupDayPage(day, today), [day, today])
  const keys = useMemo(() => dayPageKeys(groups), [groups])
  const { pageIds, seen } = useKeySets(keys)
  const page = useMemo<PageContext>(() => ({ date, today, pageIds, seen, reduced }), [date, today, pageIds, seen, reduced])

  const own = useRef<string[]>([])
  own.current = groups.taskParts.own.map((i) => i.key)
  const reorder = useCallback((id: string, step: -1 | 1) => reorderOwnPart(own.current, date, id, step, taskActions.reorderTasks), [date])
  useRowActions({ today, reorder })
  const onDragReorder = useCallback((ids: string[]) => void taskActions.reorderTasks(date, ids), [date])

  // A day page comes and goes as a whole: its rows share no layout animation with the page before
  // or after it, so the layout tracking skips the update that its arrival or departure would start.
  // Without that, the rows of the page being removed are each measured as they unmount (a layout
  // of the old page in the middle of the switch), and the new page is laid out at once after its
  // commit to record where its rows are, before the frame that lays it out anyway. (A cleanup of
  // the page runs before its rows' own unmount.)
  useLayoutEffect(() => {
    skipLayoutUpdate()
    return () => skipLayoutUpdate()
  }, [])

  // Groups play their entrance with the page; a group that shows up later is simply there.
  const first = useRef(true)
  useEffect(() => {
    first.current = false
  }, [])
  useLayoutEffect(() => {
    markFirstDraw('rows drawn')
    markFirstDraw('note drawn')
  }, [])
  const entering = first.current

  const hasSchedule = groups.schedule.length > 0
  const hasDone = groups.done.length > 0
  let index = 1
  const scheduleIndex = hasSchedule ? index++ : 0
  const tasksIndex = index++
  const doneIndex = hasDone ? index++ : 0
  const noteIndex = index
  const noteId = `qy-note-${date}`

  return (
    <LayoutGroup id={`qy-day-${date}`}>
      <PublishOrder pageIds={pageIds} />
      <LiveRowsScope>
        <div ref={column} className="qy-day__groups">
          <FoldingGroup show={hasSchedule} column={column}>
            <DayGroup name="schedule" heading={t('group.schedule')} headingId={`qy-schedule-${date}`} index={scheduleIndex} entering={entering}>
              <PlainRows items={groups.schedule} page={page} />
            </DayGroup>
          </FoldingGroup>
          <DayGroup name="tasks" heading={t('group.tasks')} headingId={`qy-tasks-${date}`} index={tasksIndex} entering={entering}>
            <PlainRows items={groups.taskParts.overdue} page={page} />
            <OwnRows items={groups.taskParts.own} page={page} onReorder={onDragReorder} />
            <PlainRows items={groups.taskParts.virtual} page={page} tail={<AddTaskRow date={date} today={today} actions={addTargets} />} />
          </DayGroup>
          <FoldingGroup show={hasDone} column={column}>
            <DayGroup name="done" heading={t('group.done')} headingId={`qy-done-${date}`} index={doneIndex} entering={entering}>
              <PlainRows items={groups.done} page={page} />
            </DayGroup>
          </FoldingGroup>
          <DayGroup name="note" heading={t('group.note')} headingId={noteId} index={noteIndex} entering={entering}>
            <NoteView date={date} note={day.note} />
          </DayGroup>
        </div>
      </LiveRowsScope>
    </LayoutGroup>
  )
}

function DayBody({ date }: { date: string }) {
  const locale = useLocale()
  const today = useStore(navStore, (s) => s.today)
  const day = dayCache.useDay(date)
  // The groups wait for the note's module as well as for the day (the boot has started its load;
  // after a failed load, a new page body tries again).
  const note = noteModule.use()
  useEffect(loadNoteModuleAfterFrame, [])

  return (
    <article className="qy-day" aria-label={longDateLabel(date, locale)} data-date={date}>
      <Reveal as="header" variant="page" index={0} className="qy-day__head">
        <h1 className="qy-page__numeral">{Number(date.slice(8))}</h1>
        <p className="vn-label qy-day__label">{dayHeaderLabel(date, locale)}</p>
      </Reveal>
      {day && note ? <DayGroups day={day} date={date} today={today} NoteView={note.NoteView} /> : null}
    </article>
  )
}

/** The day view: the page of `navStore.date`. */
export function DayView() {
  const date = useStore(navStore, (s) => s.date)
  useEffect(() => watchDateChanges(navStore, selectionStore), [])
  return (
    <PageSwitch switchKey={date} className="qy-day-switch">
      <DayBody date={date} />
    </PageSwitch>
  )
}

