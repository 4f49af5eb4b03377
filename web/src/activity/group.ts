// How the activity panel lays out batches: sections by day, shown batches, and change lines.
import type { ActivityBatch, ActivityChange } from '../backend'
import { addDays, isDate, shortDateLabel } from '../calendar'
import { isAgentActor, type ActivityFilter } from '../data'
import { translate } from '../i18n'
import type { Locale } from '../i18n'

interface BatchDay {
  /** "YYYY-MM-DD": the first ten characters of the batches' `at`. */
  day: string
  batches: ActivityBatch[]
}

/** Runs of consecutive batches of the same day, in the given order. */
export function groupBatchesByDay(batches: readonly ActivityBatch[]): BatchDay[] {
  const groups: BatchDay[] = []
  for (const batch of batches) {
    const day = batch.at.slice(0, 10)
    const last = groups[groups.length - 1]
    if (last && last.day === day) last.batches.push(batch)
    else groups.push({ day, batches: [batch] })
  }
  return groups
}

/** The batches the filter shows: only the assistants' ones, or all. */
export function shownBatches(batches: readonly ActivityBatch[], filter: ActivityFilter): ActivityBatch[] {
  return filter === 'assistants' ? batches.filter((b) => isAgentActor(b.actor)) : [...batches]
}

/** A day section's heading: "Today", "Yesterday", else the short date. */
export function batchDayLabel(day: string, today: string, locale: Locale): string {
  if (day === today) return translate(locale, 'date.today')
  if (day === addDays(today, -1)) return translate(locale, 'date.yesterday')
  return isDate(day) ? shortDateLabel(day, locale, today) : day
}

/** A change's line text: "Note · {date}" for a note (its own title when the date is bad), else its title. */
export function changeTitle(change: ActivityChange, locale: Locale, today: string): string {
  if (change.entity !== 'note') return change.title
  if (!isDate(change.entityId)) return change.title
  try {
    return translate(locale, 'activity.noteTitle', { date: shortDateLabel(change.entityId, locale, today) })
  } catch {
    return change.title
  }
}

/** Only an assistant's batch that is not undone can be undone from the panel. */
export function canUndoBatch(batch: Pick<ActivityBatch, 'actor' | 'undone'>): boolean {
  return isAgentActor(batch.actor) && !batch.undone
}

export const SHOWN_CHANGES = 5

/** The first five changes and how many more there are. */
export function visibleChanges(changes: readonly ActivityChange[]): { shown: ActivityChange[]; more: number } {
  return { shown: changes.slice(0, SHOWN_CHANGES), more: Math.max(0, changes.length - SHOWN_CHANGES) }
}

/** The batch's time: "HH:MM" for display, and the machine-readable value of its time element. */
export function batchTime(at: string): { text: string; dateTime: string } {
  return { text: at.slice(11, 16), dateTime: at.replace(' ', 'T') }
}
