import { describe, expect, it } from 'vitest'
import { createMockBackend } from './backend'
import { buildFixture } from './fixtures'

describe('mock test hooks', () => {
  it('fails a method the given number of times with the given code, then works again', async () => {
    const backend = createMockBackend({ params: new URLSearchParams('fixture=empty') })
    backend.hooks.fail('dayGet', 'db', 2)
    const today = '2025-03-12'
    await expect(backend.dayGet(today)).rejects.toMatchObject({ code: 'db' })
    await expect(backend.dayGet(today)).rejects.toMatchObject({ code: 'db' })
    await expect(backend.dayGet(today)).resolves.toMatchObject({ date: today })
    // A failed apply writes nothing.
    backend.hooks.fail('apply', 'io')
    await expect(backend.apply([{ type: 'task.add', task: { title: 'x', scheduledDate: today } } as never])).rejects.toMatchObject({ code: 'io' })
    expect((await backend.dayGet(today)).tasks).toEqual([])
  })

  it('delays a method by the given time, and a delay of 0 removes it', async () => {
    const waits: number[] = []
    const backend = createMockBackend({ params: new URLSearchParams('fixture=empty'), sleep: async (ms) => void waits.push(ms) })
    backend.hooks.delay('search', 400)
    await backend.search('x')
    await backend.dayGet('2025-03-12')
    backend.hooks.delay('search', 0)
    await backend.search('x')
    expect(waits).toEqual([400])
    // Every call counts, delayed or not.
    expect(backend.hooks.count('search')).toBe(2)
    expect(backend.hooks.count('activityList')).toBe(0)
  })

  it('holds the next calls of a method until released, and counts the calls still waiting', async () => {
    const backend = createMockBackend({ params: new URLSearchParams('fixture=empty') })
    const answered: string[] = []
    backend.hooks.hold('search', 1)
    const held = backend.search('held').then(() => answered.push('held'))
    const passed = backend.search('passed').then(() => answered.push('passed'))
    const other = backend.dayGet('2025-03-12').then(() => answered.push('other'))
    await Promise.all([passed, other])
    expect(answered).toEqual(['passed', 'other'])
    expect(backend.hooks.pending('search')).toBe(1)
    expect(backend.hooks.pending()).toBe(1)
    backend.hooks.release('search')
    await held
    expect(answered).toEqual(['passed', 'other', 'held'])
    expect(backend.hooks.pending()).toBe(0)

    // Without a count every later call waits; a failing call is held too, then fails.
    backend.hooks.hold('dayGet')
    backend.hooks.fail('dayGet', 'db')
    const first = backend.dayGet('2025-03-12')
    const second = backend.dayGet('2025-03-13')
    await Promise.resolve()
    expect(backend.hooks.pending('dayGet')).toBe(2)
    backend.hooks.release('dayGet')
    await expect(first).rejects.toMatchObject({ code: 'db' })
    await expect(second).resolves.toMatchObject({ date: '2025-03-13' })
    expect(backend.hooks.pending('dayGet')).toBe(0)
    await expect(backend.dayGet('2025-03-14')).resolves.toMatchObject({ date: '2025-03-14' })
  })

  it('records the arguments of every call, failed ones too, as they were at the call', async () => {
    const backend = createMockBackend({ params: new URLSearchParams('fixture=empty') })
    const patch = { theme: 'dark' as const }
    backend.hooks.fail('settingsSet', 'db')
    await expect(backend.settingsSet(patch)).rejects.toMatchObject({ code: 'db' })
    patch.theme = 'light' as never
    await backend.settingsSet({ onboarded: true })
    expect(backend.hooks.calls('settingsSet')).toEqual([[{ theme: 'dark' }], [{ onboarded: true }]])
    expect(backend.hooks.calls('undo')).toEqual([])
  })
})

describe('bench fixture', () => {
  it('holds 300 tasks today, a note of at least 100 KB and 500 batches', () => {
    const state = buildFixture('bench', new Date(2025, 2, 12, 9, 0))
    const today = Object.values(state.tasks).filter((t) => (t as { scheduledDate: string }).scheduledDate === '2025-03-12')
    expect(today).toHaveLength(300)
    const note = (state.notes as Record<string, { contentMd: string }>)['2025-03-12']
    expect(note.contentMd.length).toBeGreaterThanOrEqual(100_000)
    const batches = new Set((state.changes as { batchId: string }[]).map((c) => c.batchId))
    expect(batches.size).toBe(500)
    // A year of two monthly routines' instances, none of them today.
    const routineTasks = Object.values(state.tasks as Record<string, { source: string; scheduledDate: string }>).filter((t) => t.source === 'routine')
    expect(routineTasks).toHaveLength(24)
    const dates = routineTasks.map((t) => t.scheduledDate).sort()
    expect([dates[0].slice(0, 7), dates[dates.length - 1].slice(0, 7)]).toEqual(['2024-03', '2025-02'])
  })
})
