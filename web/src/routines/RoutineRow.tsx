// One routine in the routines view, drawn as a task row: a round box, the title with the note's
// first line, and how it repeats at the right; the routine's editor in place of the body while it
// is being edited. Its body is a button, so the routines are reached by tabbing.
import { useIsPresent } from 'motion/react'
import { memo } from 'react'
import { useStore } from 'zustand'
import type { Routine } from '../backend'
import { routineActions, useSettings } from '../data'
import { useLocale } from '../i18n'
import { TaskRow } from '../rows'
import { navStore, selectionStore } from '../stores'
import { routineSummary } from './cadence'
import { RoutineEditor } from './RoutineEditor'

export const RoutineRow = memo(function RoutineRow({ routine }: { routine: Routine }) {
  const locale = useLocale()
  const weekStart = useSettings((s) => s.settings.weekStart)
  const today = useStore(navStore, (s) => s.today)
  // In its exit animation (deleted elsewhere) the row is drawn inert, its editor gone at once.
  const leaving = !useIsPresent()
  const editing = useStore(selectionStore, (s) => s.editing === routine.id) && !leaving
  return (
    <TaskRow
      kind="routine"
      id={routine.id}
      idOf="routine"
      className="qy-routine"
      title={routine.title}
      note={routine.note}
      // The time is part of the repetition at the right.
      startTime={null}
      endTime={null}
      band={<span className="qy-check qy-check--round" aria-hidden="true" />}
      bodyButton="qy-routine__open"
      trailing={<span className="vn-label qy-routine__summary">{routineSummary(routine, locale, weekStart)}</span>}
      editing={editing}
      editor={editing ? <RoutineEditor routine={routine} today={today} actions={routineActions} /> : undefined}
      onOpen={leaving ? undefined : () => void selectionStore.getState().openRow(routine.id)}
    />
  )
})
