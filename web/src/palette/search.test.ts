import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SearchHit, Task } from '../backend'
import { makeTask } from '../data/testkit'
import { createPaletteSearch, SEARCH_DELAY_MS, sourceRanges, type PaletteSearchState } from './search'

interface Pending {
  query: string
  resolve(hits: SearchHit[]): void
  reject(err: unknown): void
}

function setup(options: { known?: Record<string, Task['source']>; listed?: Task[] } = {}) {
  const searches: Pending[] = []
  const lists: unknown[] = []
  const search = createPaletteSearch({
    search: (query) => new Promise((resolve, reject) => searches.push({ query, resolve, reject })),
    tasksList: async (filter) => {
      lists.push(filter)
      return options.listed ?? []
    },
    lookup: (id) => (options.known?.[id] ? { source: options.known[id] } : undefined),
  })
  return { search, searches, lists }
}

const hit = (id: string, date?: string): SearchHit => ({ kind: 'task', id, date, title: id, snippet: id })

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('palette search', () => {
  it('searches once, 120 ms after the last keystroke', async () => {
    const { search, searches } = setup()
    for (const text of ['m', 'mi', 'mil', 'milk']) {
      search.input(text)
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1)
    }
    expect(searches).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(searches.map((s) => s.query)).toEqual(['milk'])
  })

  it('keeps the older answer until the current one arrives, and never an older one over a newer', async () => {
    const { search, searches } = setup()
    search.input('mil')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    searches[0].resolve([hit('a')])
    await vi.advanceTimersByTimeAsync(0)
    expect(search.state().result).toEqual({ query: 'mil', hits: [hit('a')] })

    search.input('milk')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    search.input('milk ')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect(searches.map((s) => s.query)).toEqual(['mil', 'milk', 'milk'])
    // The answer to the newest request comes first; the stale one after it is dropped.
    searches[2].resolve([hit('c')])
    await vi.advanceTimersByTimeAsync(0)
    searches[1].resolve([hit('b')])
    await vi.advanceTimersByTimeAsync(0)
    expect(search.state().result).toEqual({ query: 'milk', hits: [hit('c')] })
  })

  it('an older answer arriving while a newer request is still out is dropped too', async () => {
    const { search, searches } = setup()
    search.input('ab')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    search.input('abc')
    searches[0].resolve([hit('old')])
    await vi.advanceTimersByTimeAsync(0)
    expect(search.state().result).toBeNull()
    expect(search.state().query).toBe('abc')
  })

  it('an empty query clears the result at once and sends nothing', async () => {
    const { search, searches } = setup()
    search.input('milk')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    searches[0].resolve([hit('a')])
    await vi.advanceTimersByTimeAsync(0)
    search.input('  ')
    expect(search.state().result).toBeNull()
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 2)
    expect(searches).toHaveLength(1)
  })

  it('starts no search during a composition; its end sets the query', async () => {
    const { search, searches } = setup()
    search.compositionStart()
    search.input('m')
    search.input('明')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 3)
    expect(searches).toHaveLength(0)
    expect(search.state()).toMatchObject({ text: '明', query: '', composing: true })
    search.compositionEnd('明天')
    expect(search.state()).toMatchObject({ text: '明天', query: '明天', composing: false })
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect(searches.map((s) => s.query)).toEqual(['明天'])
  })

  it('logs a failed search and keeps the previous result', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { search, searches } = setup()
    search.input('a1')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    searches[0].resolve([hit('a')])
    await vi.advanceTimersByTimeAsync(0)
    search.input('a2')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    searches[1].reject(new Error('down'))
    await vi.advanceTimersByTimeAsync(0)
    expect(error).toHaveBeenCalledWith('[palette] search failed', expect.any(Error))
    expect(search.state().result?.query).toBe('a1')
    error.mockRestore()
  })

  it('looks up sources from the page first, then reads only the days the other hits name', async () => {
    const { search, searches, lists } = setup({
      known: { k: 'routine' },
      listed: [makeTask({ id: 'u1', source: 'agent' }), makeTask({ id: 'other', source: 'routine' })],
    })
    search.input('x')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    searches[0].resolve([hit('k', '2015-01-01'), hit('u1', '2025-06-01'), hit('u2', '2014-12-31'), hit('u3', '2015-01-02'), hit('nodate')])
    await vi.advanceTimersByTimeAsync(0)
    // Hits eleven years apart: two short reads, not one over the years between them.
    expect(lists).toEqual([
      { kind: 'range', from: '2014-12-31', to: '2015-01-02' },
      { kind: 'range', from: '2025-06-01', to: '2025-06-01' },
    ])
    expect([...search.state().sources]).toEqual([
      ['k', 'routine'],
      ['u1', 'agent'],
    ])
  })

  it('a failed read leaves only its own hits without a source', async () => {
    const search = createPaletteSearch({
      search: async () => [hit('a', '2020-05-01'), hit('b', '2024-05-01')],
      tasksList: async (filter) => {
        if (filter.kind === 'range' && filter.from.startsWith('2020')) throw new Error('busy')
        return [makeTask({ id: 'b', source: 'routine' })]
      },
      lookup: () => undefined,
    })
    search.input('x')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect([...search.state().sources]).toEqual([['b', 'routine']])
    search.dispose()
  })

  it('reads nothing when the page holds every hit, and has their sources before the answer is drawn', async () => {
    const { search, searches, lists } = setup({ known: { a: 'routine', b: 'manual' } })
    // The palette draws a new answer in a microtask after it arrives: the sources must be there by then.
    let drawn: PaletteSearchState['sources'] | null = null
    search.subscribe(() => {
      if (search.state().result && drawn === null) queueMicrotask(() => (drawn = search.state().sources))
    })
    search.input('x')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    searches[0].resolve([hit('a', '2025-01-01'), hit('b')])
    await vi.advanceTimersByTimeAsync(0)
    expect(lists).toEqual([])
    expect([...(drawn ?? [])]).toEqual([
      ['a', 'routine'],
      ['b', 'manual'],
    ])
  })

  it('drops the sources of an answer that is no longer current', async () => {
    let release!: (tasks: Task[]) => void
    const search = createPaletteSearch({
      search: async (q) => [hit(q, '2025-01-01')],
      tasksList: () => new Promise((r) => (release = r)),
      lookup: () => undefined,
    })
    search.input('a')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    search.input('b')
    release([makeTask({ id: 'a', source: 'routine' })])
    await vi.advanceTimersByTimeAsync(0)
    expect(search.state().sources.size).toBe(0)
    search.dispose()
  })
})

describe('the days a sources lookup reads', () => {
  it.each<[string, string[], [string, string][]]>([
    ['nothing', [], []],
    ['one day', ['2025-03-12'], [['2025-03-12', '2025-03-12']]],
    ['repeated days, in any order', ['2025-03-14', '2025-03-12', '2025-03-14'], [['2025-03-12', '2025-03-14']]],
    ['up to a week from the first day shares a read', ['2025-03-01', '2025-03-07'], [['2025-03-01', '2025-03-07']]],
    ['the eighth day starts the next', ['2025-03-01', '2025-03-08'], [['2025-03-01', '2025-03-01'], ['2025-03-08', '2025-03-08']]],
    ['a chain of close days never grows past a week', ['2025-03-01', '2025-03-04', '2025-03-07', '2025-03-10', '2025-03-13'], [['2025-03-01', '2025-03-07'], ['2025-03-10', '2025-03-13']]],
    ['across a year end', ['2024-12-30', '2025-01-02', '2035-06-01'], [['2024-12-30', '2025-01-02'], ['2035-06-01', '2035-06-01']]],
  ])('%s', (_, dates, ranges) => {
    expect(sourceRanges(dates).map((r) => [r.from, r.to])).toEqual(ranges)
  })
})
