// The user's routines with how each repeats, edited in place, and the add row.
import { AnimatePresence, motion } from 'motion/react'
import { useAction } from '../actions'
import { listStore, routineActions } from '../data'
import { useT } from '../i18n'
import { growInProps } from '../model'
import { durations, easings, useReducedMotion } from '../prefs'
import { ListGroup, ListView } from '../rows'
import { ADD_ROW_ID, selectionStore } from '../stores'
import { AddRoutineRow } from './AddRoutineRow'
import { RoutineRow } from './RoutineRow'
import './routines.css'

/** How a routine's list item enters (it grows in) and leaves. */
function routineMotion(reduced: boolean) {
  const base = durations.base
  return {
    ...growInProps(reduced, true),
    exit: reduced
      ? { opacity: 0, transition: { duration: 0 } }
      : {
          height: 0,
          opacity: 0,
          overflow: 'hidden',
          transition: { height: { duration: base, ease: easings.inOut }, opacity: { duration: base, ease: easings.inOut } },
        },
  }
}

export function RoutinesView() {
  const t = useT()
  const reduced = useReducedMotion()
  const routines = listStore.useRoutines()
  // Opening the add row while it is open leaves it as it is.
  useAction('task.new', () => void selectionStore.getState().openRow(ADD_ROW_ID))
  const motionProps = routineMotion(reduced)
  return (
    <ListView title={t('nav.routines')} className="qy-routines">
      <ListGroup index={1}>
        <ul className="qy-day__list" aria-label={t('nav.routines')}>
          <AnimatePresence initial={false}>
            {(routines ?? []).map((r) => (
              <motion.li key={r.id} className="qy-day__item" aria-label={r.title} {...motionProps}>
                <RoutineRow routine={r} />
              </motion.li>
            ))}
          </AnimatePresence>
          <li className="qy-day__item">
            <AddRoutineRow target={routineActions} />
          </li>
        </ul>
      </ListGroup>
    </ListView>
  )
}
