// The day cache: Day and DaySummary records by date, answered from memory and refreshed in the
// background. Per-date generations make only the newest answer count; holds decide what reloads.
// Days no view holds stay cached up to DAY_CACHE_LIMIT, the least recently stored or held going
// first, so a long session of paging through days keeps a bounded cache.
import { useEffect } from 'react'
import { createStore, type StoreApi } from 'zustand/vanilla'
import { useStore } from 'zustand'
import type { Backend, Day, DaySummary } from '../backend'
import { addDays } from '../calendar'
import { isBlankWs } from '../lib'
import { sameValue, type ChangeHub } from './hub'

interface DayCacheState {
  days: Record<string, Day>
  summaries: Record<string, DaySummary>
}

interface DateRange {
  from: string
  to: string
}

export interface DayCache {
  store: StoreApi<DayCacheState>
  fetchDay(date: string, force?: boolean): Promise<Day | undefined>
  ensureDay(date: string): Promise<Day | undefined>
  patchDays(days: Day[]): void
  refreshDay(date: string): Promise<Day | undefined>
  refreshSummaries(range: DateRange): Promise<void>
  invalidateAll(): Promise<void>
  revalidateVisible(): boolean
  retainDay(date: string): () => void
  retainRange(range: DateRange): () => void
  /** Dates and ranges currently held by a view. */
  held(): { dates: string[]; ranges: DateRange[] }
  useDay(date: string): Day | undefined
  useCachedDay(date: string): Day | undefined
  useSummaries(from: string, to: string): Record<string, DaySummary>
}

interface DayCacheDeps {
  backend: Pick<Backend, 'dayGet' | 'daysSummary'>
  clock: () => Date
  hub: ChangeHub
}

const REVALIDATE_MS = 5000

/** How many days no view holds the cache keeps (the most recently stored or held). */
export const DAY_CACHE_LIMIT = 60

/** The summary of a Day, or null when the day has nothing to show. */
export function summaryOfDay(day: Day): DaySummary | null {
  const open = day.tasks.filter((t) => t.status === 'todo').length
  const done = day.tasks.length - open
  const hasNote = !isBlankWs(day.note.contentMd)
  if (open + done === 0 && !hasNote) return null
  return { date: day.date, open, done, hasNote }
}

const rangeKey = (r: DateRange) => `${r.from}..${r.to}`
const parseRangeKey = (key: string): DateRange => {
  const [from, to] = key.split('..')
  return { from, to }
}

/** Counts one more hold on `key`; answers the release, which counts it off once however often it is called. */
export function retainer(counts: Map<string, number>, key: string): () => void {
  counts.set(key, (counts.get(key) ?? 0) + 1)
  let released = false
  return () => {
    if (released) return
    released = true
    const n = (counts.get(key) ?? 1) - 1
    if (n <= 0) counts.delete(key)
    else counts.set(key, n)
  }
}

export function createDayStore({ backend, clock, hub }: DayCacheDeps): DayCache {
  const store = createStore<DayCacheState>()(() => ({ days: {}, summaries: {} }))
  const inFlight = new Map<string, Promise<Day | undefined>>()
  const dayGen = new Map<string, number>()
  const rangeGen = new Map<string, number>()
  const dayHolds = new Map<string, number>()
  const rangeHolds = new Map<string, number>()
  // Cached dates, least recently stored or held first.
  const recency = new Map<string, true>()
  let lastRevalidation = -Infinity

  const touch = (date: string) => {
    recency.delete(date)
    recency.set(date, true)
  }

  // Drops the least recent days that no view holds and no fetch waits for, beyond DAY_CACHE_LIMIT,
  // with their generations and the summaries no held range shows. Answers the state unchanged when
  // nothing goes.
  const trimmed = (state: DayCacheState): DayCacheState => {
    let unheld = 0
    for (const date of recency.keys()) if (!dayHolds.has(date)) unheld++
    if (unheld <= DAY_CACHE_LIMIT) return state
    const days = { ...state.days }
    for (const date of [...recency.keys()]) {
      if (unheld <= DAY_CACHE_LIMIT) break
      if (dayHolds.has(date) || inFlight.has(date)) continue
      recency.delete(date)
      delete days[date]
      dayGen.delete(date)
      unheld--
    }
    const ranges = [...rangeHolds.keys()].map(parseRangeKey)
    const summaries: Record<string, DaySummary> = {}
    for (const [d, sum] of Object.entries(state.summaries)) {
      if (d in days || ranges.some((r) => d >= r.from && d <= r.to)) summaries[d] = sum
    }
    return { days, summaries }
  }

  const bump = (map: Map<string, number>, key: string) => {
    const g = (map.get(key) ?? 0) + 1
    map.set(key, g)
    return g
  }

  const setSummary = (summaries: Record<string, DaySummary>, date: string, summary: DaySummary | null) => {
    if (summary === null) {
      if (!(date in summaries)) return summaries
      const next = { ...summaries }
      delete next[date]
      return next
    }
    if (sameValue(summaries[date], summary)) return summaries
    return { ...summaries, [date]: summary }
  }

  const storeDay = (day: Day) => {
    const { days, summaries } = store.getState()
    touch(day.date)
    const nextDays = sameValue(days[day.date], day) ? days : { ...days, [day.date]: day }
    const nextSummaries = setSummary(summaries, day.date, summaryOfDay(day))
    const next = trimmed({ days: nextDays, summaries: nextSummaries })
    if (next.days !== days || next.summaries !== summaries) store.setState(next)
  }

  const fetchDay = (date: string, force = false): Promise<Day | undefined> => {
    const pending = inFlight.get(date)
    if (pending && !force) return pending
    const g = bump(dayGen, date)
    const p: Promise<Day | undefined> = backend.dayGet(date).then(
      (day) => {
        if (dayGen.get(date) === g) storeDay(day)
        return day
      },
      (err) => {
        console.error(`[dayStore] dayGet(${date}) failed`, err)
        return undefined
      },
    )
    const tracked = p.finally(() => {
      if (inFlight.get(date) === tracked) inFlight.delete(date)
    })
    inFlight.set(date, tracked)
    return tracked
  }

  const ensureDay = async (date: string) => {
    const day = await fetchDay(date)
    for (const near of [addDays(date, -1), addDays(date, 1)]) {
      if (!(near in store.getState().days) && !inFlight.has(near)) void fetchDay(near)
    }
    return day
  }

  const patchDays = (list: Day[]) => {
    if (list.length === 0) return
    for (const day of list) {
      bump(dayGen, day.date)
      inFlight.delete(day.date)
    }
    const days = { ...store.getState().days }
    for (const day of list) {
      days[day.date] = day
      touch(day.date)
    }
    let summaries = store.getState().summaries
    for (const day of list) summaries = setSummary(summaries, day.date, summaryOfDay(day))
    store.setState(trimmed({ days, summaries }))
  }

  const refreshSummaries = async ({ from, to }: DateRange) => {
    const key = rangeKey({ from, to })
    const g = bump(rangeGen, key)
    let answer: DaySummary[]
    try {
      answer = await backend.daysSummary(from, to)
    } catch (err) {
      console.error(`[dayStore] daysSummary(${from}..${to}) failed`, err)
      return
    }
    if (rangeGen.get(key) !== g) return
    const old = store.getState().summaries
    const next: Record<string, DaySummary> = {}
    for (const [date, s] of Object.entries(old)) if (date < from || date > to) next[date] = s
    for (const s of answer) next[s.date] = s
    const sorted = sortByDate(next)
    if (!sameValue(sortByDate(old), sorted)) store.setState({ summaries: sorted })
  }

  const reloadHeld = () =>
    Promise.allSettled([
      ...[...dayHolds.keys()].map((d) => fetchDay(d, true)),
      ...[...rangeHolds.keys()].map((k) => refreshSummaries(parseRangeKey(k))),
    ]).then(() => undefined)

  const invalidateAll = async () => {
    const { days, summaries } = store.getState()
    const ranges = [...rangeHolds.keys()].map(parseRangeKey)
    const keptDays: Record<string, Day> = {}
    for (const [d, day] of Object.entries(days)) if (dayHolds.has(d)) keptDays[d] = day
    for (const d of [...recency.keys()]) if (!(d in keptDays)) recency.delete(d)
    const keptSummaries: Record<string, DaySummary> = {}
    for (const [d, s] of Object.entries(summaries)) if (ranges.some((r) => d >= r.from && d <= r.to)) keptSummaries[d] = s
    store.setState({ days: keptDays, summaries: keptSummaries })
    await Promise.all([reloadHeld(), hub.emit({ type: 'invalidate' })])
  }

  const revalidateVisible = () => {
    const now = clock().getTime()
    if (now - lastRevalidation < REVALIDATE_MS) return false
    lastRevalidation = now
    void reloadHeld()
    hub.emit({ type: 'invalidate' }).catch((err) => console.error('[dayStore] invalidate failed', err))
    return true
  }

  const retainDay = (date: string) => {
    const release = retainer(dayHolds, date)
    if (recency.has(date)) touch(date)
    void ensureDay(date)
    return release
  }
  const retainRange = (range: DateRange) => {
    const release = retainer(rangeHolds, rangeKey(range))
    void refreshSummaries(range)
    return release
  }

  const cache: DayCache = {
    store,
    fetchDay,
    ensureDay,
    patchDays,
    refreshDay: (date) => fetchDay(date, true),
    refreshSummaries,
    invalidateAll,
    revalidateVisible,
    retainDay,
    retainRange,
    held: () => ({ dates: [...dayHolds.keys()], ranges: [...rangeHolds.keys()].map(parseRangeKey) }),
    useDay(date) {
      const day = useStore(store, (s) => s.days[date])
      useEffect(() => retainDay(date), [date])
      return day
    },
    useCachedDay(date) {
      return useStore(store, (s) => s.days[date])
    },
    useSummaries(from, to) {
      const summaries = useStore(store, (s) => s.summaries)
      useEffect(() => retainRange({ from, to }), [from, to])
      return summaries
    },
  }
  return cache
}

function sortByDate(map: Record<string, DaySummary>): Record<string, DaySummary> {
  const out: Record<string, DaySummary> = {}
  for (const k of Object.keys(map).sort()) out[k] = map[k]
  return out
}
