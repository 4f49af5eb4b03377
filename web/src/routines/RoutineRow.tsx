// One routine in the routines view: a round box, the title with the note's first line, and how it
// repeats at the right; the routine's editor in place of the body while it is being edited.
import { memo } from 'react'
import { useStore } from 'zustand'
import type { Routine } from '../backend'
import { routineActions, useSettings } from '../data'
import { useLocale } from '../i18n'
import { firstNoteLine, useOpenPress } from '../rows'
import { navStore, selectionStore } from '../stores'
import { routineSummary } from './cadence'
import { RoutineEditor } from './RoutineEditor'

/** Opens a routine's editor; the open editor saves first, and a refusal keeps it open. */
export function openRoutine(id: string): void {
  const sel = selectionStore.getState()
  if (sel.editing !== null && sel.editing !== id && sel.commitEdit) {
    if (sel.commitEdit() === false) return
  }
  selectionStore.getState().edit(id)
}

export const RoutineRow = memo(function RoutineRow({ routine }: { routine: Routine }) {
  const locale = useLocale()
  const weekStart = useSettings((s) => s.settings.weekStart)
  const today = useStore(navStore, (s) => s.today)
  const editing = useStore(selectionStore, (s) => s.editing === routine.id)
  const noteLine = firstNoteLine(routine.note)
  const open = useOpenPress(() => openRoutine(routine.id))
  return (
    <div className="qy-row qy-routine" data-kind="routine" data-row-id={routine.id} data-routine-id={routine.id} data-editing={editing ? '' : undefined}>
      <span className="qy-row__band">
        <span className="qy-check qy-check--round" aria-hidden="true" />
      </span>
      {editing ? (
        <div className="qy-row__body qy-row__body--editor">
          <RoutineEditor routine={routine} today={today} actions={routineActions} />
        </div>
      ) : (
        <>
          <button type="button" className="qy-row__body qy-routine__open" {...open}>
            <span className="qy-row__title">{routine.title}</span>
            {noteLine ? <span className="qy-row__note">{noteLine}</span> : null}
          </button>
          <span className="vn-label qy-routine__summary">{routineSummary(routine, locale, weekStart)}</span>
        </>
      )}
    </div>
  )
})
