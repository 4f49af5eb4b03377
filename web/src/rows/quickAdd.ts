// What the add row does with a line of text: a routine when it names a repetition, otherwise a
// task on the date it names or on the row's own date.
import { parseQuickAdd } from '../quickadd'
import type { NewRoutineInput, NewTaskInput } from '../data'
import { checkTitle } from '../lib'

export interface QuickAddTargets {
  addTask(input: NewTaskInput): unknown
  addRoutine(input: NewRoutineInput): unknown
}

type QuickAddOutcome = 'nothing' | 'tooLong' | 'task' | 'routine'

/** Parses and adds; answers what happened. A title over the core's limit adds nothing. */
export function submitQuickAdd(text: string, today: string, rowDate: string | null, targets: QuickAddTargets): QuickAddOutcome {
  const parsed = parseQuickAdd(text, today)
  const { kind, title } = checkTitle(parsed.title)
  if (kind === 'blank') return 'nothing'
  if (kind === 'tooLong') return 'tooLong'
  const startTime = parsed.time?.start ?? null
  const endTime = parsed.time?.end ?? null
  if (parsed.recurrence) {
    const { cadence, weekdayMask, monthdayMask } = parsed.recurrence
    targets.addRoutine({ title, cadence, weekdayMask, monthdayMask, startTime, endTime })
    return 'routine'
  }
  targets.addTask({ title, scheduledDate: parsed.date ?? rowDate, startTime, endTime })
  return 'task'
}
