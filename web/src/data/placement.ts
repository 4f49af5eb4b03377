// Where changed items went relative to the view the user is looking at, and the texts that say so.
import type { ActivityChange, Backend, Task } from '../backend'
import { addDays } from '../calendar'
import type { TaskChange } from './hub'
import { taskInList, upcomingRange } from './listStore'
import type { Texts, ToastInput, ViewContext } from './texts'

export type Place = { kind: 'day'; date: string } | { kind: 'unscheduled' } | { kind: 'routines' }
export const routinesPlace: Place = { kind: 'routines' }
export const placeOfDate = (date: string | null): Place => (date === null ? { kind: 'unscheduled' } : { kind: 'day', date })
const samePlace = (a: Place, b: Place) => a.kind === b.kind && (a.kind !== 'day' || a.date === (b as { date: string }).date)

interface Fate {
  id: string
  was: 'absent' | 'shown' | 'hidden'
  now: 'gone' | 'shown' | 'elsewhere'
  at?: Place
}

interface PlacementSummary {
  kind: 'added' | 'moved'
  ids: string[]
  to?: Place
}

export interface RoutineChange {
  id: string
  before: boolean
  after: boolean
}
export interface MemoEntry {
  tasks: TaskChange[]
  routines: RoutineChange[]
}

/** Open overdue task, or one completed today, as today's page lists it; nothing otherwise. */
export function overdueKind(task: Task, today: string): 'overdue' | 'overdueDone' | undefined {
  if (task.deletedAt !== null || task.source === 'routine' || task.scheduledDate === null || task.scheduledDate >= today) return undefined
  if (task.status === 'todo') return 'overdue'
  return (task.completedAt ?? '').startsWith(today) ? 'overdueDone' : undefined
}

function shownInView(view: ViewContext, task: Task, today: string): boolean {
  if (task.deletedAt !== null) return false
  switch (view.kind) {
    case 'day':
      return task.scheduledDate === view.date || (view.date === today && overdueKind(task, today) !== undefined)
    case 'upcoming':
      return taskInList(upcomingRange(today), task, today) || overdueKind(task, today) !== undefined
    case 'unscheduled':
      return task.scheduledDate === null
    default:
      return false
  }
}

function taskFate(view: ViewContext, id: string, before: Task | null, after: Task | null, today: string): Fate {
  const was = before === null || before.deletedAt !== null ? 'absent' : shownInView(view, before, today) ? 'shown' : 'hidden'
  if (after === null || after.deletedAt !== null) return { id, was, now: 'gone' }
  if (shownInView(view, after, today)) return { id, was, now: 'shown' }
  return { id, was, now: 'elsewhere', at: placeOfDate(after.scheduledDate) }
}

function routineFate(view: ViewContext, id: string, existedBefore: boolean, existsAfter: boolean): Fate {
  const inView = view.kind === 'routines'
  const was = !existedBefore ? 'absent' : inView ? 'shown' : 'hidden'
  if (!existsAfter) return { id, was, now: 'gone' }
  return inView ? { id, was, now: 'shown' } : { id, was, now: 'elsewhere', at: routinesPlace }
}

function summarizeFates(fates: Fate[]): PlacementSummary | undefined {
  const candidates = fates.filter((f) => f.now === 'elsewhere' && f.was !== 'hidden')
  if (candidates.length === 0) return undefined
  const first = candidates[0].at
  const to = first && candidates.every((c) => c.at && samePlace(c.at, first)) ? first : undefined
  const kind = candidates.every((c) => c.was === 'absent') ? 'added' : 'moved'
  return { kind, ids: candidates.map((c) => c.id), ...(to ? { to } : {}) }
}

export function placementForTaskChanges(view: ViewContext, changes: TaskChange[], today: string) {
  if (view.kind === 'none') return undefined
  return summarizeFates(changes.map((c) => taskFate(view, c.id, c.before, c.after, today)))
}

export function placementForNewRoutines(view: ViewContext, ids: string[]) {
  if (view.kind === 'none') return undefined
  return summarizeFates(ids.map((id) => routineFate(view, id, false, true)))
}

export function placementForUndo(view: ViewContext, entry: MemoEntry, kind: 'undo' | 'redo', today: string) {
  if (view.kind === 'none') return undefined
  const undo = kind === 'undo'
  return summarizeFates([
    ...entry.tasks.map((c) => taskFate(view, c.id, undo ? c.after : c.before, undo ? c.before : c.after, today)),
    ...entry.routines.map((r) => routineFate(view, r.id, undo ? r.after : r.before, undo ? r.before : r.after)),
  ])
}

export interface ViewSnapshot {
  here: ViewContext
  today: string
  before: Set<string> | undefined
}

/** For batches known only from the activity list: the caches have been reloaded when this runs. */
export async function placementForChanges(
  snapshot: ViewSnapshot,
  changes: ActivityChange[],
  undo: boolean,
  deps: { backend: Pick<Backend, 'search' | 'dayGet' | 'tasksList'>; idsShownInView(view: ViewContext, today: string): Set<string> | undefined },
): Promise<PlacementSummary | undefined> {
  const { here, today, before } = snapshot
  if (here.kind === 'none' || !before) return undefined
  const after = deps.idsShownInView(here, today)
  if (!after) return undefined
  const addedKind = undo ? 'deleted' : 'added'
  const removedKind = undo ? 'added' : 'deleted'
  const fates: Fate[] = []
  const titles = new Map<string, string>()
  for (const c of changes) {
    if (c.entity === 'note') continue
    const added = c.kind === addedKind
    const removed = c.kind === removedKind
    if (c.entity === 'routine') {
      fates.push(routineFate(here, c.entityId, !added, !removed))
      continue
    }
    titles.set(c.entityId, c.title)
    const was = added ? 'absent' : before.has(c.entityId) ? 'shown' : 'hidden'
    const now = removed ? 'gone' : after.has(c.entityId) ? 'shown' : 'elsewhere'
    fates.push({ id: c.entityId, was, now })
  }
  const open = fates.filter((f) => f.now === 'elsewhere' && !f.at && f.was !== 'hidden')
  if (open.length) {
    let place: Place | undefined
    try {
      const hits = await deps.backend.search(titles.get(open[0].id) ?? '', 200)
      const hit = hits.find((h) => h.kind === 'task' && h.id === open[0].id)
      if (hit) place = placeOfDate(hit.date ?? null)
    } catch {
      place = undefined
    }
    if (place) {
      open[0].at = place
      if (open.length > 1) {
        let there = new Set<string>()
        try {
          const list = place.kind === 'day' ? (await deps.backend.dayGet(place.date)).tasks : await deps.backend.tasksList({ kind: 'unscheduled' })
          there = new Set(list.map((t) => t.id))
        } catch {
          there = new Set()
        }
        for (const f of open.slice(1)) if (there.has(f.id)) f.at = place
      }
    }
  }
  return summarizeFates(fates)
}

// ---- texts ----
function placeName(place: Place, today: string, texts: Texts): string {
  if (place.kind === 'routines') return texts.t('nav.routines')
  if (place.kind === 'unscheduled') return texts.t('nav.unscheduled')
  if (place.date === today) return texts.t('date.today')
  if (place.date === addDays(today, 1)) return texts.t('date.tomorrow')
  if (place.date === addDays(today, -1)) return texts.t('date.yesterday')
  return texts.shortDate(place.date, today)
}

export function placementText(summary: PlacementSummary, today: string, texts: Texts): string {
  const n = summary.ids.length
  const added = summary.kind === 'added'
  if (!summary.to) return texts.t(added ? 'toast.addedMany' : 'toast.movedMany', { n })
  const date = placeName(summary.to, today, texts)
  if (n === 1) return texts.t(added ? 'toast.addedTo' : 'toast.movedTo', { date })
  return texts.t(added ? 'toast.addedManyTo' : 'toast.movedManyTo', { n, date })
}

export function agentPlacementText(summary: PlacementSummary, today: string, texts: Texts): string | undefined {
  if (!summary.to) return undefined
  const n = summary.ids.length
  const date = placeName(summary.to, today, texts)
  if (summary.to.kind === 'routines') return n === 1 ? texts.t('toast.addedRoutineTo', { date }) : texts.t('toast.addedRoutinesTo', { n, date })
  if (summary.kind === 'added') return n === 1 ? texts.t('toast.addedOneTo', { date }) : texts.t('toast.addedManyTo', { n, date })
  return n === 1 ? texts.t('toast.movedOneTo', { date }) : texts.t('toast.movedManyTo', { n, date })
}

export function undoRedoToast(
  kind: 'undo' | 'redo',
  label: string,
  summary: PlacementSummary | undefined,
  today: string,
  texts: Texts,
  go?: (place: Place, ids: string[]) => void,
): ToastInput {
  if (!summary?.to) return { message: texts.t(kind === 'undo' ? 'toast.undid' : 'toast.redid', { label }) }
  const to = summary.to
  const message = texts.t(kind === 'undo' ? 'toast.undidAt' : 'toast.redidAt', { label, place: placeName(to, today, texts) })
  return go ? { message, actions: [{ label: texts.t('toast.go'), run: () => go(to, summary.ids) }] } : { message }
}
