import { describe, expect, it, vi } from 'vitest'
import { BackendError } from '../backend'
import { createMockBackend, STORAGE_KEY, UPDATE_TOTAL } from './backend'
import { MockCore } from './core'
import { buildFixture } from './fixtures'

const NOW = new Date(2026, 10, 16, 10, 0, 0) // Monday 2026-11-16, local time
const TODAY = '2026-11-16'

function counterIds() {
  let n = 0
  return () => `id${String(++n).padStart(10, '0')}`
}
function core(now = NOW) {
  let t = new Date(now)
  const c = new MockCore({ clock: () => new Date(t), newId: counterIds() })
  return Object.assign(c, { setNow: (d: Date) => (t = d) })
}
type ApplyAnswer = { batchId: string | null; results: { index: number; ok: boolean; id?: string; error?: { code: string; message: string } }[] }
const apply = (c: MockCore, ops: unknown[], actor?: string, label?: string) =>
  c.dispatch('apply', { ops, ...(actor ? { actor } : {}), ...(label ? { label } : {}) }) as ApplyAnswer

class MemoryStorage {
  data = new Map<string, string>()
  reads = 0
  writes = 0
  getItem(k: string) {
    this.reads++
    return this.data.get(k) ?? null
  }
  setItem(k: string, v: string) {
    this.writes++
    this.data.set(k, v)
  }
  removeItem(k: string) {
    this.data.delete(k)
  }
}

describe('mock core: apply', () => {
  it('applies the good operations of a batch, reports the bad one and labels what was written', () => {
    const c = core()
    const r = apply(c, [
      { type: 'task.add', task: { id: 'task-one', title: '  Write  ', scheduledDate: TODAY }, extra: 'ignored beside type' },
      { type: 'task.add', task: { title: 'Bad', colour: 'red' } },
      { type: 'task.update', id: 'task-one', patch: { status: 'done' } },
    ])
    expect(r.results.map((x) => x.ok)).toEqual([true, false, true])
    expect(r.results[1].error).toEqual({
      code: 'invalid_op',
      message: 'unknown field `colour`, expected one of `id`, `title`, `note`, `scheduledDate`, `startTime`, `endTime`, `sourceRef`',
    })
    const page = c.dispatch('activityList', {}) as { batches: { label: string; actor: string; changes: unknown[] }[] }
    expect(page.batches).toHaveLength(1)
    expect(page.batches[0].label).toBe('Added 1 task, updated 1 task')
    expect(page.batches[0].changes).toHaveLength(2)
    const day = c.dispatch('dayGet', { date: TODAY }) as { tasks: { title: string; status: string; completedAt: string }[] }
    expect(day.tasks[0]).toMatchObject({ title: 'Write', status: 'done', completedAt: '2026-11-16 10:00:00' })
  })

  it.each([
    [{ type: 'task.add', task: { title: '   ' } }, 'invalid_title', 'title is blank'],
    [{ type: 'task.add', task: { title: 'x', id: 'abc' } }, 'invalid_id', 'ids must match [A-Za-z0-9_-]{6,32}: "abc"'],
    [{ type: 'task.add', task: { title: 'x', startTime: '09:00', endTime: '09:00' } }, 'invalid_time', 'end time must be after start time'],
    [{ type: 'task.add', task: { title: 'x', scheduledDate: '2023-02-29' } }, 'invalid_date', 'not a YYYY-MM-DD date: "2023-02-29"'],
    [{ type: 'task.update', id: 'nope00', patch: {} }, 'not_found', 'task "nope00" not found'],
    [{ type: 'task.reorder', ids: [] }, 'invalid_op', 'ids is empty'],
    [{ type: 'routine.add', routine: { title: 'r', cadence: 'Daily' } }, 'invalid_cadence', 'unknown cadence "Daily"'],
    [{ type: 'note.write', date: TODAY, mode: 'replace', markdown: 'x' }, 'rev_conflict', `note ${TODAY} is at rev 0, expected None`],
    [{ type: 'tasks.add' }, 'invalid_op', 'unknown variant `tasks.add`, expected one of `task.add`, `task.update`, `task.delete`, `task.reorder`, `routine.add`, `routine.update`, `routine.delete`, `note.write`'],
    [{}, 'invalid_op', 'missing field `type`'],
  ])('refuses %j with %s', (op, code, message) => {
    const r = apply(core(), [op])
    expect(r.batchId).toBeNull()
    expect(r.results[0].error).toEqual({ code, message })
  })

  it('refuses a bad actor before anything else and bad arguments with invalid_args', () => {
    const c = core()
    expect(() => c.dispatch('apply', { ops: [{}], actor: 'agent: ' })).toThrow(expect.objectContaining({ code: 'invalid_actor' }))
    expect(() => c.dispatch('dayGet', { date: TODAY, day: 1 })).toThrow(expect.objectContaining({ code: 'invalid_args' }))
    expect(() => c.dispatch('dayget', {})).toThrow(expect.objectContaining({ code: 'unknown_method', message: 'unknown method "dayget"' }))
    expect(() => c.dispatch('tasksList', { kind: 'range', from: TODAY, to: TODAY, status: 'Done' })).toThrow(
      expect.objectContaining({ code: 'invalid_args', message: 'status must be todo or done, got "Done"' }),
    )
  })

  it('answers an assistant’s repeated reference with the existing task', () => {
    const c = core()
    const r = apply(c, [{ type: 'task.add', task: { title: 'a', sourceRef: 'ref-1' } }, { type: 'task.add', task: { title: 'b', sourceRef: 'ref-1' } }], 'agent:x')
    expect(r.results[1]).toMatchObject({ ok: true, deduped: true, id: r.results[0].id })
  })
})

describe('mock core: day page and routines', () => {
  it('creates today’s routine tasks once, as system, without change rows', () => {
    const c = core()
    apply(c, [
      { type: 'routine.add', routine: { title: 'Daily', cadence: 'daily' } },
      { type: 'routine.add', routine: { title: 'Tuesdays', cadence: 'weekly', weekdayMask: 2 } },
    ])
    const first = c.dispatch('dayGet', { date: TODAY }) as { tasks: { title: string; createdBy: string }[] }
    const again = c.dispatch('dayGet', { date: TODAY }) as { tasks: unknown[] }
    expect(first.tasks.map((t) => [t.title, t.createdBy])).toEqual([['Daily', 'system']])
    expect(again.tasks).toHaveLength(1)
    expect(c.state.changes).toHaveLength(2)
    const tomorrow = c.dispatch('dayGet', { date: '2026-11-17' }) as { virtualRoutines: { title: string }[]; tasks: unknown[] }
    expect(tomorrow.virtualRoutines.map((r) => r.title)).toEqual(['Daily', 'Tuesdays'])
    expect(tomorrow.tasks).toHaveLength(0)
  })

  it('lists overdue tasks and tasks completed today on today’s page only', () => {
    const c = core()
    c.setNow(new Date(2026, 10, 14, 9, 0))
    const r = apply(c, [
      { type: 'task.add', task: { title: 'late', scheduledDate: '2026-11-14' } },
      { type: 'task.add', task: { title: 'finished today', scheduledDate: '2026-11-14' } },
    ])
    c.setNow(NOW)
    apply(c, [{ type: 'task.update', id: r.results[1].id, patch: { status: 'done' } }])
    const day = c.dispatch('dayGet', { date: TODAY }) as { overdue: { title: string }[]; overdueDone: { title: string }[] }
    expect(day.overdue.map((t) => t.title)).toEqual(['late'])
    expect(day.overdueDone.map((t) => t.title)).toEqual(['finished today'])
    const other = c.dispatch('dayGet', { date: '2026-11-15' }) as { overdue: unknown[] }
    expect(other.overdue).toEqual([])
  })
})

describe('mock core: undo and redo', () => {
  it('undoes and redoes the user’s newest batch and reports a conflict by id', () => {
    const c = core()
    const add = apply(c, [{ type: 'task.add', task: { id: 'task-aaa', title: 'One', scheduledDate: TODAY } }])
    apply(c, [{ type: 'task.update', id: 'task-aaa', patch: { title: 'Two' } }])
    expect(c.dispatch('undo', {})).toEqual({ batchId: expect.any(String), label: 'Updated 1 task' })
    expect((c.dispatch('dayGet', { date: TODAY }) as { tasks: { title: string }[] }).tasks[0].title).toBe('One')
    expect(c.dispatch('redo', {})).toMatchObject({ label: 'Updated 1 task' })
    expect(() => c.dispatch('undo', { batchId: add.batchId })).toThrow(
      expect.objectContaining({ code: 'undo_conflict', message: 'changed since: task-aaa' }),
    )
    expect(c.dispatch('redo', {})).toEqual({ batchId: null })
  })

  it('keeps the whole call out when a conflict is found', () => {
    const c = core()
    const add = apply(c, [{ type: 'note.write', date: TODAY, mode: 'append', markdown: 'a' }, { type: 'task.add', task: { id: 'task-bbb', title: 'x' } }])
    apply(c, [{ type: 'task.update', id: 'task-bbb', patch: { note: 'changed' } }])
    const before = JSON.stringify(c.state)
    expect(() => c.dispatch('undo', { batchId: add.batchId })).toThrow(expect.objectContaining({ code: 'undo_conflict' }))
    expect(JSON.stringify(c.state)).toBe(before)
  })
})

describe('mock core: settings and search', () => {
  it.each([
    [{ theme: 'blue' }, 'invalid value for theme: "blue"'],
    [{ exportedAt: 1 }, 'unknown setting "exportedAt"'],
    [{ weekStart: 3 }, 'invalid value for weekStart: 3'],
    [{ theme: 'blue', agent: 1 }, 'unknown setting "agent"'],
  ])('refuses %j and writes nothing', (patch, message) => {
    const c = core()
    expect(() => c.dispatch('settingsSet', patch)).toThrow(expect.objectContaining({ code: 'invalid_setting', message }))
    expect(c.state.meta.settings).toBeUndefined()
  })

  it('answers tasks before notes, dated tasks latest first, undated after them', () => {
    const c = core()
    apply(c, [
      { type: 'task.add', task: { title: 'Milk early', scheduledDate: '2026-11-01' } },
      { type: 'task.add', task: { title: 'milk undated' } },
      { type: 'task.add', task: { title: 'MILK late', scheduledDate: '2026-11-20' } },
      { type: 'note.write', date: '2026-11-02', mode: 'append', markdown: '# Shopping\nbuy milk' },
    ])
    const hits = c.dispatch('search', { query: 'milk' }) as { kind: string; title: string }[]
    expect(hits.map((h) => h.title)).toEqual(['MILK late', 'Milk early', 'milk undated', 'Shopping'])
  })
})

describe('mock backend', () => {
  it('keeps the planner in local storage without a fixture, and leaves it alone with one', async () => {
    const storage = new MemoryStorage()
    const first = createMockBackend({ storage: storage as unknown as Storage, clock: () => NOW })
    await first.apply([{ type: 'task.add', task: { title: 'Remember me' } }])
    const again = createMockBackend({ storage: storage as unknown as Storage, clock: () => NOW })
    expect((await again.tasksList({ kind: 'unscheduled' })).map((t) => t.title)).toContain('Remember me')

    const clean = new MemoryStorage()
    const busy = createMockBackend({ storage: clean as unknown as Storage, clock: () => NOW, params: new URLSearchParams('fixture=empty') })
    await busy.apply([{ type: 'task.add', task: { title: 'x' } }])
    expect(clean.reads + clean.writes).toBe(0)
    expect(storage.data.has(STORAGE_KEY)).toBe(true)
  })

  it('keeps what it can of a damaged stored planner', async () => {
    const storage = new MemoryStorage()
    storage.data.set(STORAGE_KEY, JSON.stringify({ v: 1, tasks: { t1: { id: 't1', title: 'Kept', note: '', status: 'todo', scheduledDate: null, startTime: null, endTime: null, source: 'manual', sourceRef: null, sortOrder: 1, createdAt: '2026-11-16 09:00:00', updatedAt: '2026-11-16 09:00:00', completedAt: null, deletedAt: null, createdBy: 'user', updatedBy: 'user' } }, changes: null, meta: 'x' }))
    const b = createMockBackend({ storage: storage as unknown as Storage, clock: () => NOW })
    expect((await b.tasksList({ kind: 'unscheduled' })).map((t) => t.title)).toEqual(['Kept'])
    const r = await b.apply([{ type: 'task.update', id: 't1', patch: { title: 'Still here' } }])
    expect(r.batchId).not.toBeNull()
    expect((await b.activityList()).batches).toHaveLength(1)
  })

  it('throws BackendError with the core’s code', async () => {
    const b = createMockBackend({ params: new URLSearchParams('fixture=empty'), clock: () => NOW })
    const err = await b.dayGet('2026-13-01').catch((e) => e)
    expect(err).toBeInstanceOf(BackendError)
    expect(err.toJSON()).toEqual({ code: 'invalid_date', message: 'not a YYYY-MM-DD date: "2026-13-01"' })
  })

  it('opens the demo on one assistant batch whose undo removes its task and restores the note', async () => {
    const b = createMockBackend({ params: new URLSearchParams('fixture=demo'), clock: () => NOW })
    const page = await b.activityList()
    expect(page.batches.map((x) => x.actor)).toEqual(['agent:Claude'])
    const noteBefore = b.core.state.changes.find((r) => r.entity === 'note')!.before as { contentMd: string }
    const taskId = page.batches[0].changes.find((x) => x.entity === 'task')!.entityId
    await b.undo({ batchId: page.batches[0].batchId })
    expect((await b.dayGet(TODAY)).note.contentMd).toBe(noteBefore.contentMd)
    expect(b.core.state.tasks[taskId]).toBeUndefined()
  })

  it('builds the busy fixture the same way every time', () => {
    const a = buildFixture('busy', NOW, counterIds())
    const b = buildFixture('busy', NOW, counterIds())
    expect(JSON.stringify(a)).toBe(JSON.stringify(b))
    expect(Object.keys(a.tasks).length).toBeGreaterThan(400)
    expect(a.changes).toEqual([])
  })

  it('reports four tenths of the download and then fails with downloadFail', async () => {
    const b = createMockBackend({ params: new URLSearchParams('fixture=empty&updater=downloadFail'), clock: () => NOW, sleep: async () => {} })
    const seen: number[] = []
    b.onUpdateProgress((p) => seen.push(p.done))
    await expect(b.updateInstall()).rejects.toMatchObject({ code: 'not_found' })
    await b.updateCheck()
    await expect(b.updateInstall()).rejects.toMatchObject({ code: 'io' })
    expect(seen).toEqual([1, 2, 3, 4].map((s) => (UPDATE_TOTAL * s) / 10))
  })

  it('tells its listeners after an assistant batch, and writes nothing when there is nothing to do', async () => {
    vi.useFakeTimers()
    try {
      const b = createMockBackend({ params: new URLSearchParams('fixture=empty'), clock: () => NOW })
      const heard = vi.fn()
      b.onExternalChange(heard)
      expect(await b.simulateAgent('move')).toEqual([])
      const ids = await b.simulateAgent('add')
      expect(ids).toHaveLength(1)
      await vi.runAllTimersAsync()
      expect(heard).toHaveBeenCalledTimes(1)
    } finally {
      vi.useRealTimers()
    }
  })
})
