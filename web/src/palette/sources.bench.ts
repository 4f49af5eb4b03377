// @vitest-environment node
// Speed of the palette's sources lookup on a planner of 10,000 tasks spread over ten years:
// `npm run bench`. A search whose 30 hits lie years apart must get their sources in well under
// 50 ms. Reads are answered as the desktop program's core answers them: from an index by day
// (the cost of a read is the tasks it returns), the answer through a JSON round trip. For
// reference, the same hits read as one range over every day between them.
import { bench, describe } from 'vitest'
import type { SearchHit, Task, TasksFilter } from '../backend'
import { addDays } from '../calendar'
import { emptyState, MockCore } from '../mock'
import { lookupSources, SEARCH_LIMIT } from './search'

const FIRST_DAY = '2015-03-12'
const DAYS = 3653
const TASKS = 10_000
const MARKED = 30

const core = new MockCore({ state: emptyState(), clock: () => new Date('2025-03-12T09:00:00') })
const words = ['review', 'draft', 'call', 'plan', 'fix', 'read', 'write', 'budget', 'design', 'report', 'email']
const ops: Record<string, unknown>[] = []
for (let i = 0; i < TASKS; i++) {
  // Every so often one task carries the searched word: 30 of them, evenly over the ten years.
  const marked = i % Math.floor(TASKS / MARKED) === 0 && i / Math.floor(TASKS / MARKED) < MARKED
  const title = `${marked ? 'milestone' : words[i % words.length]} ${words[(i * 7) % words.length]} #${i}`
  ops.push({ type: 'task.add', task: { title, scheduledDate: addDays(FIRST_DAY, Math.floor((i * DAYS) / TASKS)) } })
}
for (let at = 0; at < ops.length; at += 500) core.dispatch('apply', { ops: ops.slice(at, at + 500), actor: 'user' })

const hits = core.dispatch('search', { query: 'milestone', limit: SEARCH_LIMIT }) as SearchHit[]
const dates = hits.map((h) => h.date!).sort()
if (hits.length !== MARKED || dates[0] > '2015-12-31' || dates[MARKED - 1] < '2024-06-01') {
  throw new Error(`the bench planner's hits are not spread over the years: ${hits.length} from ${dates[0]} to ${dates[MARKED - 1]}`)
}

const byDay = (core.dispatch('tasksList', { kind: 'range', from: '0001-01-01', to: '9999-12-31' }) as Task[]).sort((a, b) =>
  a.scheduledDate! < b.scheduledDate! ? -1 : a.scheduledDate! > b.scheduledDate! ? 1 : 0,
)
if (byDay.length !== TASKS) throw new Error(`${byDay.length} tasks in the bench planner`)
/** The first task of `byDay` dated on or after `date`. */
function firstFrom(date: string): number {
  let lo = 0
  let hi = byDay.length
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (byDay[mid].scheduledDate! < date) lo = mid + 1
    else hi = mid
  }
  return lo
}
/** A range read as the page gets it from the desktop program: by the day index, through JSON. */
const tasksList = async (filter: TasksFilter): Promise<Task[]> => {
  if (filter.kind !== 'range') throw new Error('only ranges here')
  const upTo = firstFrom(addDays(filter.to, 1))
  return JSON.parse(JSON.stringify(byDay.slice(firstFrom(filter.from), upTo)))
}
const deps = { tasksList, lookup: () => undefined }

describe('sources of 30 hits over ten years, 10,000 tasks', () => {
  bench(
    'lookupSources',
    async () => {
      const sources = await lookupSources(hits, deps)
      if (sources.size !== MARKED) throw new Error(`${sources.size} sources`)
    },
    { time: 1000 },
  )

  bench(
    'one range over every day between the hits (reference)',
    async () => {
      const tasks = await tasksList({ kind: 'range', from: dates[0], to: dates[MARKED - 1] })
      const ids = new Set(hits.map((h) => h.id))
      if (tasks.filter((t) => ids.has(t.id)).length !== MARKED) throw new Error('missing sources')
    },
    { time: 1000 },
  )
})
