// The activity store: the batches of the activity panel, and the reaction to changes made by
// another process (an assistant), whose newest batch is announced once with Go and Undo.
import { useEffect } from 'react'
import { createStore, type StoreApi } from 'zustand/vanilla'
import type { ActivityBatch, ActivityChange, Backend } from '../backend'
import { errorText, toErrorRecord } from './actions'
import type { DayCache } from './dayStore'
import type { ListCache } from './listStore'
import { listKey, upcomingRange } from './listStore'
import {
  agentPlacementText,
  placeOfDate,
  placementForChanges,
  undoRedoToast,
  type Place,
  type ViewSnapshot,
} from './placement'
import type { PulseTarget } from './rowPulse'
import type { Notify, Texts, ViewContext } from './texts'

export type ActivityFilter = 'assistants' | 'all'

interface ActivityState {
  open: boolean
  connectOpen: boolean
  batches: ActivityBatch[]
  limit: number
  hasMore: boolean
  loaded: boolean
  filter: ActivityFilter | null
}

const PAGE_SIZE = 50
const EXTERNAL_LIMIT = 500
/** How many announced batch ids are remembered. */
const ANNOUNCED_MEMORY = 1000

export const isAgentActor = (actor: string) => actor.startsWith('agent:')

export function activityFilter(state: Pick<ActivityState, 'filter' | 'batches'>): ActivityFilter {
  if (state.filter) return state.filter
  return state.batches.some((b) => isAgentActor(b.actor)) ? 'assistants' : 'all'
}

export function actorDisplayName(actor: string, texts: Pick<Texts, 't'>): string {
  if (actor === 'user') return texts.t('activity.actor.you')
  if (actor === 'system') return texts.t('activity.actor.system')
  const name = actor.startsWith('agent:') ? actor.slice(6) : actor
  const key = name.trim().toLowerCase().replace(/[\s_]+/g, '-')
  if (key === 'claude-code') return texts.t('activity.actor.claudeCode')
  if (key === 'claude-ai' || key === 'claude-desktop' || key === 'claude') return texts.t('activity.actor.claude')
  return name
}

export function pulseTargets(batches: ActivityBatch[]): PulseTarget[] {
  const out: PulseTarget[] = []
  const seen = new Set<string>()
  for (const b of batches) {
    for (const c of b.changes) {
      let target: PulseTarget | undefined
      if (c.entity === 'task' && c.kind !== 'deleted') target = { kind: 'task', id: c.entityId }
      else if (c.entity === 'note') target = { kind: 'note', date: c.entityId }
      if (!target) continue
      const key = JSON.stringify(target)
      if (seen.has(key)) continue
      seen.add(key)
      out.push(target)
    }
  }
  return out
}

/** The task ids the view shows, from the caches; undefined while the view is not loaded. */
function idsShownInView(days: DayCache, lists: ListCache, view: ViewContext, today: string): Set<string> | undefined {
  const dayMap = days.store.getState().days
  const listMap = lists.store.getState().tasks
  const ids = (...groups: { id: string }[][]) => new Set(groups.flat().map((t) => t.id))
  switch (view.kind) {
    case 'day': {
      const day = dayMap[view.date]
      return day ? ids(day.tasks, day.overdue, day.overdueDone ?? []) : undefined
    }
    case 'upcoming': {
      const overdue = listMap[listKey({ kind: 'overdue' })]
      const coming = listMap[listKey(upcomingRange(today))]
      if (!overdue || !coming) return undefined
      return ids(overdue, coming, dayMap[today]?.overdueDone ?? [])
    }
    case 'unscheduled': {
      const list = listMap.unscheduled
      return list ? ids(list) : undefined
    }
    case 'routines':
      return new Set()
    default:
      return undefined
  }
}

export interface ActivityDeps {
  backend: Pick<Backend, 'activityList' | 'undo' | 'search' | 'dayGet' | 'tasksList' | 'onExternalChange'>
  days: DayCache
  lists: ListCache
  view(): ViewContext
  today(): string
  notify: Notify
  texts: Texts
  goToPlace(place: Place, ids: string[]): void
  goToDate(date: string): void
  showView(view: 'routines' | 'unscheduled'): void
  /** Finds a task in the caches by id. */
  lookup(id: string): { id: string; scheduledDate: string | null; deletedAt: string | null } | undefined
  pulseRows(targets: PulseTarget[]): unknown
  pulseRowsWhenShown(targets: PulseTarget[]): unknown
  afterPaint(): Promise<void>
}

export function createActivityStore(deps: ActivityDeps) {
  const { backend, days, lists, texts } = deps
  const store: StoreApi<ActivityState> = createStore<ActivityState>()(() => ({
    open: false,
    connectOpen: false,
    batches: [],
    limit: PAGE_SIZE,
    hasMore: false,
    loaded: false,
    filter: null,
  }))
  let lastSeen: number | undefined
  let chain: Promise<unknown> = Promise.resolve()
  const announced = new Set<string>()

  const enqueue = (work: () => Promise<void>) => {
    const next = chain.then(work).catch((err) => console.error('[activity] external change failed', err))
    chain = next
    return next
  }

  const baseline = async () => {
    if (lastSeen !== undefined) return
    try {
      lastSeen = (await backend.activityList({ limit: 1 })).lastChangeId
    } catch (err) {
      console.error('[activity] activityList failed', err)
    }
  }

  const refresh = async (force = false) => {
    const { open, limit } = store.getState()
    if (!open && !force) return
    try {
      const page = await backend.activityList({ limit })
      store.setState({ batches: page.batches, hasMore: page.batches.length >= limit, loaded: true })
    } catch (err) {
      console.error('[activity] activityList failed', err)
    }
  }

  const snapshotView = (): ViewSnapshot => {
    const here = deps.view()
    const today = deps.today()
    return { here, today, before: idsShownInView(days, lists, here, today) }
  }
  const placementDeps = { backend, idsShownInView: (v: ViewContext, t: string) => idsShownInView(days, lists, v, t) }

  const remember = (batchId: string) => {
    announced.add(batchId)
    if (announced.size > ANNOUNCED_MEMORY) announced.delete(announced.values().next().value!)
  }

  const undoBatch = async (batchId: string, label?: string, changes?: ActivityChange[]) => {
    const snapshot = snapshotView()
    let ok = false
    let shown = texts.batchLabel(label ?? '')
    try {
      const answer = await backend.undo({ batchId })
      ok = true
      shown = texts.batchLabel(answer.label ?? label ?? '')
    } catch (failure) {
      deps.notify({ message: errorText(toErrorRecord(failure).code, texts) })
    }
    await days.invalidateAll()
    if (ok) {
      const placement = changes ? await placementForChanges(snapshot, changes, true, placementDeps) : undefined
      deps.notify(undoRedoToast('undo', shown, placement, snapshot.today, texts, deps.goToPlace))
    }
    await refresh()
    return ok
  }

  const externalChange = () =>
    enqueue(async () => {
      await baseline()
      const snapshot = snapshotView()
      const invalidation = days.invalidateAll()
      let kept: ActivityBatch[] = []
      try {
        const page = await backend.activityList({ afterChangeId: lastSeen ?? 0, limit: EXTERNAL_LIMIT })
        lastSeen = Math.max(lastSeen ?? 0, page.lastChangeId)
        // A batch written while the core read the log can come again in the next read: skip it then.
        kept = page.batches.filter((b) => isAgentActor(b.actor) && !b.undone && !announced.has(b.batchId))
      } catch (err) {
        console.error('[activity] activityList failed', err)
      }
      void refresh()
      await invalidation
      if (kept.length === 0) return
      for (const b of kept) remember(b.batchId)
      const newest = kept[0]
      const actor = actorDisplayName(newest.actor, texts).toUpperCase()
      const undoAction = { label: texts.t('toast.undo'), run: () => void undoBatch(newest.batchId, newest.label, newest.changes) }
      const placement = await placementForChanges(snapshot, newest.changes, false, placementDeps)
      const to = placement?.to
      const where = placement ? agentPlacementText(placement, snapshot.today, texts) : undefined
      if (placement && to && where) {
        deps.notify({
          message: texts.t('activity.toast', { actor, label: where }),
          actions: [{ label: texts.t('toast.go'), run: () => deps.goToPlace(to, placement.ids) }, undoAction],
        })
      } else {
        deps.notify({ message: texts.t('activity.toast', { actor, label: texts.batchLabel(newest.label) }), actions: [undoAction] })
      }
      await deps.afterPaint()
      deps.pulseRows(pulseTargets(kept))
    })

  const goToChange = async (change: ActivityChange & { title: string }) => {
    if (change.entity === 'note') {
      deps.goToDate(change.entityId)
      deps.pulseRowsWhenShown([{ kind: 'note', date: change.entityId }])
      return true
    }
    if (change.entity === 'routine') {
      deps.showView('routines')
      return true
    }
    let place: Place | undefined
    const cached = deps.lookup(change.entityId)
    if (cached && cached.deletedAt === null) place = placeOfDate(cached.scheduledDate)
    else {
      try {
        const hit = (await backend.search(change.title, 200)).find((h) => h.kind === 'task' && h.id === change.entityId)
        if (hit) place = placeOfDate(hit.date ?? null)
      } catch {
        place = undefined
      }
    }
    if (!place) {
      deps.notify({ message: errorText('not_found', texts) })
      return false
    }
    if (place.kind === 'day') deps.goToDate(place.date)
    else deps.showView('unscheduled')
    deps.pulseRowsWhenShown([{ kind: 'task', id: change.entityId }])
    return true
  }

  const setOpen = (open: boolean) => {
    if (store.getState().open === open) return
    store.setState({ open })
    if (open) void refresh()
  }

  const api = {
    store,
    init: () => enqueue(baseline),
    externalChange,
    refresh,
    undoBatch,
    goToChange,
    setOpen,
    toggle: () => setOpen(!store.getState().open),
    showMore: () => {
      store.setState({ limit: store.getState().limit + PAGE_SIZE })
      return refresh()
    },
    setFilter: (filter: ActivityFilter | null) => store.setState({ filter }),
    openConnect: () => store.setState({ connectOpen: true }),
    closeConnect: () => store.setState({ connectOpen: false }),
    /** Mounted once by the app root: reads the baseline and follows "db-changed". */
    useActivitySync() {
      useEffect(() => {
        void api.init()
        return backend.onExternalChange(() => void externalChange())
      }, [])
    },
  }
  return api
}
export type ActivityStore = ReturnType<typeof createActivityStore>
