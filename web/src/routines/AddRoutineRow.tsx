// The routines view's last row: one line of text becomes a routine (its repeat phrase and times are
// read, never a date), whose editor opens at once so that its days can be set.
import { useT } from '../i18n'
import { AddRow, type AddOutcome } from '../rows'
import { navStore } from '../stores'
import { submitRoutineLine, type AddRoutineTarget } from './cadence'

/** An empty line closes the row; an added routine's editor opens. */
function submitLine(text: string, target: AddRoutineTarget): AddOutcome {
  const outcome = submitRoutineLine(text, navStore.getState().today, target)
  if (outcome.kind === 'tooLong') return 'refused'
  return outcome.kind === 'empty' ? 'close' : { open: outcome.id }
}

export function AddRoutineRow({ target }: { target: AddRoutineTarget }) {
  const t = useT()
  return <AddRow kind="routine" label={t('routines.add')} fieldLabel={t('routines.addAria')} submit={(text) => submitLine(text, target)} />
}
