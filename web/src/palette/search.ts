// The palette's query and search: the query follows the input except during an input method
// composition, searches wait 120 ms after the last change, and one request counter makes only
// the newest answer (and its source lookup) count.
import type { SearchHit, Task, TasksFilter } from '../backend'
import { daysBetween } from '../calendar'
import type { SearchResult } from './entries'

export const SEARCH_DELAY_MS = 120
export const SEARCH_LIMIT = 30
/** The most days one read of the sources covers: hits on days this close share a read. */
const SOURCE_RANGE_DAYS = 7

export type TaskSource = Task['source']

interface PaletteSearchDeps {
  search(query: string, limit: number): Promise<SearchHit[]>
  tasksList(filter: TasksFilter): Promise<Task[]>
  /** A task the page already holds (the day cache). */
  lookup(id: string): Pick<Task, 'source'> | undefined
}

export interface PaletteSearchState {
  /** What the input shows. */
  text: string
  /** The text as last committed (it stays put during a composition). */
  query: string
  composing: boolean
  /** The latest kept answer, possibly an earlier query's until the current one's arrives. */
  result: SearchResult | null
  /** Sources of the kept answer's task hits. */
  sources: ReadonlyMap<string, TaskSource>
}

export interface PaletteSearch {
  state(): PaletteSearchState
  /** The input changed; during a composition the query stays as it was. */
  input(text: string): void
  compositionStart(): void
  /** The composition ended: the query is set from the field. */
  compositionEnd(text: string): void
  /** Called after every change of the state; answers the unsubscribe function. */
  subscribe(listener: () => void): () => void
  /** Stops the pending wait; later answers are dropped. */
  dispose(): void
}

interface DateRange {
  from: string
  to: string
}

/**
 * The ranges of days that cover `dates`, in order: each starts at a date and takes in the later
 * ones less than `span` days after its start, so that no range is longer than `span` days.
 */
export function sourceRanges(dates: Iterable<string>, span: number = SOURCE_RANGE_DAYS): DateRange[] {
  const sorted = [...new Set(dates)].sort()
  const ranges: DateRange[] = []
  for (const date of sorted) {
    const last = ranges[ranges.length - 1]
    if (last && daysBetween(last.from, date) < span) last.to = date
    else ranges.push({ from: date, to: date })
  }
  return ranges
}

/**
 * The sources of the task hits: from the tasks the page holds, else read from the planner by the
 * days the hits name (a few short ranges, however far apart the hits lie). A hit without a date,
 * or whose read fails, has no source. Answers the map at once when nothing has to be read.
 */
export function lookupSources(
  hits: readonly SearchHit[],
  deps: Pick<PaletteSearchDeps, 'tasksList' | 'lookup'>,
): Map<string, TaskSource> | Promise<Map<string, TaskSource>> {
  const sources = new Map<string, TaskSource>()
  const unknown = new Set<string>()
  const dates: string[] = []
  for (const hit of hits) {
    if (hit.kind !== 'task' || !hit.id) continue
    const known = deps.lookup(hit.id)
    if (known) sources.set(hit.id, known.source)
    else {
      unknown.add(hit.id)
      if (hit.date) dates.push(hit.date)
    }
  }
  const ranges = sourceRanges(dates)
  if (ranges.length === 0) return sources
  const reads = ranges.map(async (range) => {
    try {
      return await deps.tasksList({ kind: 'range', ...range })
    } catch {
      // A failed read leaves its hits without a source: they show square boxes.
      return []
    }
  })
  return Promise.all(reads).then((lists) => {
    for (const tasks of lists) for (const t of tasks) if (unknown.has(t.id)) sources.set(t.id, t.source)
    return sources
  })
}

export function createPaletteSearch(deps: PaletteSearchDeps): PaletteSearch {
  let state: PaletteSearchState = { text: '', query: '', composing: false, result: null, sources: new Map() }
  const listeners = new Set<() => void>()
  let counter = 0
  let timer: ReturnType<typeof setTimeout> | null = null
  let disposed = false

  const update = (patch: Partial<PaletteSearchState>) => {
    state = { ...state, ...patch }
    for (const listener of [...listeners]) listener()
  }

  const run = async (query: string, request: number) => {
    let hits: SearchHit[]
    try {
      hits = await deps.search(query, SEARCH_LIMIT)
    } catch (err) {
      console.error('[palette] search failed', err)
      return
    }
    if (request !== counter || disposed) return
    update({ result: { query, hits } })
    const found = lookupSources(hits, deps)
    const sources = found instanceof Map ? found : await found
    if (request === counter && !disposed) update({ sources })
  }

  const setQuery = (query: string) => {
    if (query === state.query) return
    const request = ++counter
    if (timer !== null) clearTimeout(timer)
    timer = null
    const trimmed = query.trim()
    if (trimmed === '') {
      update({ query, result: null, sources: new Map() })
      return
    }
    update({ query })
    timer = setTimeout(() => {
      timer = null
      void run(trimmed, request)
    }, SEARCH_DELAY_MS)
  }

  return {
    state: () => state,
    input(text) {
      if (disposed) return
      if (text !== state.text) update({ text })
      if (!state.composing) setQuery(text)
    },
    compositionStart() {
      if (!disposed && !state.composing) update({ composing: true })
    },
    compositionEnd(text) {
      if (disposed) return
      update({ composing: false, text })
      setQuery(text)
    },
    subscribe(listener) {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
    dispose() {
      disposed = true
      counter++
      if (timer !== null) clearTimeout(timer)
      timer = null
      listeners.clear()
    },
  }
}
