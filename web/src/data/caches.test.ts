import { describe, expect, it, vi } from 'vitest'
import { addDays } from '../calendar'
import { createDayStore, DAY_CACHE_LIMIT, summaryOfDay } from './dayStore'
import { createChangeHub } from './hub'
import { createListStore, listKey, parseListKey } from './listStore'
import { deferredBackend, flush, makeDay, makeTask } from './testkit'

const D = '2026-11-16'

function setup() {
  const fake = deferredBackend()
  const hub = createChangeHub()
  let now = 100_000
  const days = createDayStore({ backend: fake.backend, hub, clock: () => new Date(now) })
  const lists = createListStore({ backend: fake.backend, hub })
  return { ...fake, hub, days, lists, tick: (ms: number) => (now += ms) }
}

describe('day cache generations', () => {
  it('shares one call between two plain fetches of a date', async () => {
    const s = setup()
    const a = s.days.fetchDay(D)
    const b = s.days.fetchDay(D)
    expect(s.of('dayGet')).toHaveLength(1)
    s.of('dayGet')[0].resolve(makeDay(D))
    expect(await a).toEqual(await b)
  })

  it('ignores a late answer of an earlier fetch after a forced one', async () => {
    const s = setup()
    const first = s.days.fetchDay(D)
    const forced = s.days.fetchDay(D, true)
    const [old, fresh] = s.of('dayGet')
    fresh.resolve(makeDay(D, [makeTask({ id: 'new', scheduledDate: D })]))
    await forced
    old.resolve(makeDay(D, [makeTask({ id: 'old', scheduledDate: D })]))
    expect((await first)!.tasks[0].id).toBe('old') // the caller still gets its answer
    expect(s.days.store.getState().days[D].tasks.map((t) => t.id)).toEqual(['new'])
  })

  it('ignores an answer that arrives after a patch, and the next fetch calls again', async () => {
    const s = setup()
    void s.days.fetchDay(D)
    s.days.patchDays([makeDay(D, [makeTask({ id: 'patched', scheduledDate: D })])])
    s.of('dayGet')[0].resolve(makeDay(D))
    await flush()
    expect(s.days.store.getState().days[D].tasks.map((t) => t.id)).toEqual(['patched'])
    void s.days.fetchDay(D)
    expect(s.of('dayGet')).toHaveLength(2)
  })

  it('keeps what it had and logs when a fetch fails', async () => {
    const s = setup()
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    s.days.patchDays([makeDay(D, [makeTask({ id: 'kept', scheduledDate: D })])])
    const p = s.days.fetchDay(D)
    s.of('dayGet')[0].reject(new Error('down'))
    expect(await p).toBeUndefined()
    expect(err).toHaveBeenCalledWith(`[dayStore] dayGet(${D}) failed`, expect.any(Error))
    expect(s.days.store.getState().days[D].tasks).toHaveLength(1)
    err.mockRestore()
  })
})

describe('day cache summaries and holds', () => {
  it('drops a summary that a range answer leaves out, and one of a day that became empty', async () => {
    const s = setup()
    s.days.patchDays([makeDay(D, [makeTask({ id: 'a', scheduledDate: D })]), makeDay('2026-11-17', [makeTask({ id: 'b', scheduledDate: '2026-11-17' })])])
    expect(Object.keys(s.days.store.getState().summaries)).toEqual([D, '2026-11-17'])
    const p = s.days.refreshSummaries({ from: '2026-11-01', to: '2026-11-16' })
    s.of('daysSummary')[0].resolve([])
    await p
    expect(Object.keys(s.days.store.getState().summaries)).toEqual(['2026-11-17'])
    s.days.patchDays([makeDay('2026-11-17')])
    expect(s.days.store.getState().summaries).toEqual({})
  })

  it('counts open and done tasks and a non-blank note, ignoring overdue lists', () => {
    const day = makeDay(D, [makeTask({ id: 'a' }), makeTask({ id: 'b', status: 'done' })], { overdue: [makeTask({ id: 'c' })] })
    expect(summaryOfDay(day)).toEqual({ date: D, open: 1, done: 1, hasNote: false })
    expect(summaryOfDay(makeDay(D, [], { note: { date: D, contentMd: ' \n ', rev: 1, updatedAt: null, updatedBy: null } }))).toBeNull()
  })

  it('revalidates at most once in 5 s', () => {
    const s = setup()
    s.days.retainDay(D)
    const before = s.of('dayGet').length
    expect(s.days.revalidateVisible()).toBe(true)
    const after = s.of('dayGet').length
    s.tick(4999)
    expect(s.days.revalidateVisible()).toBe(false)
    expect(s.of('dayGet').length).toBe(after)
    expect(after).toBeGreaterThan(before)
  })

  it('invalidateAll drops days nobody holds and keeps held ones until their new copy arrives', async () => {
    const s = setup()
    s.days.patchDays([makeDay(D, [makeTask({ id: 'held' })]), makeDay('2026-11-20')])
    const release = s.days.retainDay(D)
    const done = s.days.invalidateAll()
    expect(Object.keys(s.days.store.getState().days)).toEqual([D])
    for (const c of s.of('dayGet')) c.resolve(makeDay(c.args[0] as string))
    await done
    release()
    release()
    expect(s.days.held().dates).toEqual([])
  })
})

describe('day cache bound', () => {
  // Pages through `count` days from D the way the day page does: hold the day, answer its fetch and
  // its neighbours', let go of the day before.
  async function pageThrough(s: ReturnType<typeof setup>, count: number) {
    let release = () => {}
    for (let i = 0; i < count; i++) {
      const date = addDays(D, i)
      const next = s.days.retainDay(date)
      release()
      release = next
      await flush(1)
      for (const c of s.calls.splice(0)) c.resolve(makeDay(c.args[0] as string, [makeTask({ id: `t-${c.args[0]}`, scheduledDate: c.args[0] as string })]))
      await flush(1)
    }
    return release
  }

  it('keeps a bounded number of days after paging through 600, the most recent ones', async () => {
    const s = setup()
    const held = s.days.retainDay('2020-01-01')
    s.calls.splice(0).forEach((c) => c.resolve(makeDay(c.args[0] as string)))
    await pageThrough(s, 600)
    const { days, summaries } = s.days.store.getState()
    const cached = Object.keys(days)
    expect(cached.length).toBeLessThanOrEqual(DAY_CACHE_LIMIT + 2)
    // The held day, old as it is, and the last pages stay.
    expect(cached).toContain('2020-01-01')
    for (const back of [0, 1, 10]) expect(cached).toContain(addDays(D, 599 - back))
    expect(cached).not.toContain(D)
    expect(Object.keys(summaries).length).toBeLessThanOrEqual(DAY_CACHE_LIMIT + 2)
    held()
  })

  it('fetches a dropped day again when a view comes back to it', async () => {
    const s = setup()
    const release = await pageThrough(s, DAY_CACHE_LIMIT + 20)
    expect(D in s.days.store.getState().days).toBe(false)
    release()
    void s.days.retainDay(D)
    expect(s.of('dayGet').map((c) => c.args[0])).toContain(D)
  })

  it('never drops a day whose fetch is under way, and its answer still lands', async () => {
    const s = setup()
    const pending = s.days.fetchDay(D)
    const [call] = s.calls.splice(0)
    s.days.patchDays(Array.from({ length: DAY_CACHE_LIMIT + 30 }, (_, i) => makeDay(addDays(D, i + 1))))
    call.resolve(makeDay(D, [makeTask({ id: 'late', scheduledDate: D })]))
    await pending
    expect(s.days.store.getState().days[D]?.tasks.map((t) => t.id)).toEqual(['late'])
    expect(Object.keys(s.days.store.getState().days).length).toBeLessThanOrEqual(DAY_CACHE_LIMIT)
  })

  it('keeps the summaries of a held range while it drops the days in it', async () => {
    const s = setup()
    const range = { from: addDays(D, 0), to: addDays(D, 30) }
    const release = s.days.retainRange(range)
    s.of('daysSummary')[0].resolve([{ date: D, open: 5, done: 0, hasNote: false }])
    s.calls.splice(0)
    await flush()
    await pageThrough(s, DAY_CACHE_LIMIT + 60)
    expect(D in s.days.store.getState().days).toBe(false)
    expect(s.days.store.getState().summaries[D]).toBeDefined()
    release()
  })
})

describe('list cache', () => {
  it('round-trips list keys and refuses other keys', () => {
    expect(listKey({ kind: 'range', from: '2026-11-17', to: '2026-11-30', status: 'done' })).toBe('range:2026-11-17..2026-11-30:done')
    expect(parseListKey('range:2026-11-17..2026-11-30')).toEqual({ kind: 'range', from: '2026-11-17', to: '2026-11-30' })
    expect(() => parseListKey('routines')).toThrow('not a list key: routines')
  })

  it('inserts a patched task in date, sortOrder, id order and removes a deleted one everywhere', async () => {
    const s = setup()
    s.lists.retain('range:2026-11-17..2026-11-30')
    s.lists.retain('unscheduled')
    s.of('tasksList')[0].resolve([makeTask({ id: 'x', scheduledDate: '2026-11-18', sortOrder: 5 }), makeTask({ id: 'z', scheduledDate: '2026-11-20' })])
    const loose = makeTask({ id: 'u', sortOrder: 3 })
    s.of('tasksList')[1].resolve([loose])
    await flush()
    const moved = { ...loose, scheduledDate: '2026-11-18', sortOrder: 2 }
    await s.hub.emit({ type: 'patch', changes: [{ id: 'u', before: loose, after: moved }], today: D })
    const st = s.lists.store.getState().tasks
    expect(st['range:2026-11-17..2026-11-30'].map((t) => t.id)).toEqual(['u', 'x', 'z'])
    expect(st.unscheduled).toEqual([])
    await s.hub.emit({ type: 'rollback', changes: [{ id: 'u', before: loose, after: moved }], today: D })
    expect(s.lists.store.getState().tasks.unscheduled.map((t) => t.id)).toEqual(['u'])
    s.lists.patchTasks([{ id: 'x', after: makeTask({ id: 'x', scheduledDate: '2026-11-18', deletedAt: '2026-11-16 10:00:00' }) }], D)
    expect(s.lists.store.getState().tasks['range:2026-11-17..2026-11-30'].map((t) => t.id)).toEqual(['z'])
  })

  it('ignores a load that was on its way when a patch changed its list', async () => {
    const s = setup()
    s.lists.retain('unscheduled')
    s.of('tasksList')[0].resolve([])
    await flush()
    void s.lists.fetchTasks({ kind: 'unscheduled' }, true)
    s.lists.patchTasks([{ id: 'n', after: makeTask({ id: 'n' }) }], D)
    s.of('tasksList')[1].resolve([])
    await flush()
    expect(s.lists.store.getState().tasks.unscheduled.map((t) => t.id)).toEqual(['n'])
  })

  it('is a source of the hub', async () => {
    const s = setup()
    s.lists.retain('unscheduled')
    s.of('tasksList')[0].resolve([makeTask({ id: 'only-here' })])
    await flush()
    expect(s.hub.find('only-here')?.id).toBe('only-here')
  })
})
