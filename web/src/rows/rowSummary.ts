// The accessible name of a row's list item: title, time, routine, done, overdue.
import type { Routine, Task } from '../backend'
import { t as translate, type CatalogKey, type TranslateParams } from '../i18n'
import { timeText } from '../pickers'

/** A row item as the lists hold it: a task with its age, or a routine not created yet. */
export type RowSummaryItem =
  | { kind: 'task'; task: Pick<Task, 'title' | 'startTime' | 'endTime' | 'status' | 'source'>; age?: number | null }
  | { kind: 'virtual'; routine: Pick<Routine, 'title' | 'startTime' | 'endTime'>; age?: number | null }

type Translate = (key: CatalogKey, params?: TranslateParams) => string

export function overdueText(age: number, t: Translate = translate): string {
  return age === 1 ? t('task.ageAriaOne') : t('task.ageAria', { days: age })
}

export function rowSummary(item: RowSummaryItem, t: Translate = translate): string {
  const record = item.kind === 'task' ? item.task : item.routine
  const parts = [record.title]
  const time = timeText(record.startTime, record.endTime)
  if (time) parts.push(time)
  if (item.kind === 'virtual' || item.task.source === 'routine') parts.push(t('task.rowRoutine'))
  if (item.kind === 'task' && item.task.status === 'done') parts.push(t('task.rowDone'))
  if (item.age) parts.push(overdueText(item.age, t))
  return parts.join(', ')
}
