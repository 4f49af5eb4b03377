import { describe, expect, it, vi } from 'vitest'
import type { Routine } from '../backend'
import { BatchMemo, createRoutineActions, createTaskActions, cutTitle, type ActionDeps } from './actions'
import { createDayStore } from './dayStore'
import { createChangeHub } from './hub'
import { createListStore } from './listStore'
import type { ToastInput, ViewContext } from './texts'
import { deferredBackend, fakeTexts, flush, makeDay, makeTask } from './testkit'

const TODAY = '2026-11-16'
const TOMORROW = '2026-11-17'

function setup(view: ViewContext = { kind: 'day', date: TODAY }) {
  const fake = deferredBackend()
  const hub = createChangeHub()
  const clock = () => new Date(2026, 10, 16, 10, 30, 0)
  const days = createDayStore({ backend: fake.backend, hub, clock })
  const lists = createListStore({ backend: fake.backend, hub })
  const toasts: ToastInput[] = []
  const goTo = vi.fn()
  const deps: ActionDeps = {
    backend: fake.backend,
    days,
    lists,
    hub,
    clock,
    today: () => TODAY,
    notify: (t) => toasts.push(t),
    view: () => view,
    goToPlace: goTo,
    memo: new BatchMemo(),
    texts: fakeTexts,
    newId: () => 'newid0000001',
  }
  const tasks = createTaskActions(deps)
  const routines = createRoutineActions({ ...deps, taskActions: tasks })
  /** Answers every pending call of a method (oldest first) with the value the function gives. */
  const answer = async (method: string, value: (args: unknown[]) => unknown) => {
    await flush()
    for (const c of fake.of(method)) {
      if ((c as { done?: boolean }).done) continue
      ;(c as { done?: boolean }).done = true
      c.resolve(value(c.args))
    }
    await flush()
  }
  const settle = async () => {
    for (let i = 0; i < 3; i++) {
      await answer('dayGet', (a) => days.store.getState().days[a[0] as string] ?? makeDay(a[0] as string))
      await answer('tasksList', () => [])
    }
  }
  return { ...fake, hub, days, lists, toasts, goTo, tasks, routines, deps, answer, settle }
}

describe('task actions against a deferred backend', () => {
  it('rolls a failed add back out of the day and every list and shows the error notice', async () => {
    const s = setup()
    s.days.patchDays([makeDay(TODAY, [makeTask({ id: 'a', scheduledDate: TODAY, sortOrder: 4 })])])
    s.lists.retain('range:2026-11-10..2026-11-20')
    await s.answer('tasksList', () => [])
    const { id, result } = s.tasks.addTask({ title: '  Fresh ', scheduledDate: TODAY })
    // optimistic: already shown before the core answers
    expect(s.days.store.getState().days[TODAY].tasks.map((t) => t.id)).toEqual(['a', id])
    expect(s.lists.store.getState().tasks['range:2026-11-10..2026-11-20'].map((t) => t.id)).toEqual([id])
    expect(s.of('apply')[0].args).toEqual([[{ type: 'task.add', task: { id, title: 'Fresh', scheduledDate: TODAY } }], 'user', 'act.added {"title":"Fresh"}'])
    await s.answer('apply', () => ({ batchId: null, results: [{ index: 0, ok: false, error: { code: 'invalid_title', message: 'x' } }] }))
    expect(s.days.store.getState().days[TODAY].tasks.map((t) => t.id)).toEqual(['a'])
    expect(s.lists.store.getState().tasks['range:2026-11-10..2026-11-20']).toEqual([])
    expect(s.toasts).toEqual([{ message: 'error.invalidTitle' }])
    await s.settle()
    expect(await result).toEqual({ ok: false, batchId: null, error: { code: 'invalid_title', message: 'x' } })
  })

  it('treats a thrown failure like a refused operation', async () => {
    const s = setup()
    const task = makeTask({ id: 'a', scheduledDate: TODAY, status: 'done', completedAt: '2026-11-16 09:00:00' })
    s.days.patchDays([makeDay(TODAY, [task])])
    const p = s.tasks.toggleTask('a')!
    expect(s.days.store.getState().days[TODAY].tasks[0]).toMatchObject({ status: 'todo', completedAt: null })
    const [ops, , label] = s.of('apply')[0].args as [unknown, string, string]
    expect(ops).toEqual([{ type: 'task.update', id: 'a', patch: { status: 'todo' } }])
    expect(label).toBe('act.reopened {"title":"a"}')
    await flush()
    s.of('apply')[0].reject('bridge went away')
    await s.settle()
    expect(await p).toEqual({ ok: false, batchId: null, error: { code: 'io', message: 'bridge went away' } })
    expect(s.toasts).toEqual([{ message: 'error.generic' }])
  })

  it('says where an added task went when it left the view, with a Go action', async () => {
    const s = setup()
    s.days.patchDays([makeDay(TODAY)])
    const elsewhere = s.tasks.addTask({ title: 'Later', scheduledDate: TOMORROW }).result
    await s.answer('apply', () => ({ batchId: 'b1', results: [{ index: 0, ok: true, id: 'newid0000001' }] }))
    await s.settle()
    await elsewhere
    expect(s.toasts[0].message).toBe('toast.addedTo {"date":"date.tomorrow"}')
    s.toasts[0].actions![0].run()
    expect(s.goTo).toHaveBeenCalledWith({ kind: 'day', date: TOMORROW }, ['newid0000001'])
    const here = s.tasks.addTask({ title: 'Now', scheduledDate: TODAY }).result
    await s.answer('apply', () => ({ batchId: 'b2', results: [{ index: 0, ok: true }] }))
    await s.settle()
    await here
    expect(s.toasts).toHaveLength(1)
  })

  it('makes no call for a move to the same date, and sends an unchanged end time with a new start', async () => {
    const s = setup()
    s.days.patchDays([makeDay(TODAY, [makeTask({ id: 'a', scheduledDate: TODAY, startTime: '09:00', endTime: '10:00' })])])
    expect(s.tasks.moveTask('a', TODAY)).toBeUndefined()
    expect(s.tasks.updateTask('a', { title: ' a ' })).toBeUndefined()
    void s.tasks.updateTask('a', { startTime: '08:00', endTime: '10:00' })
    expect(s.of('apply')).toHaveLength(1)
    expect((s.of('apply')[0].args[0] as unknown[])[0]).toEqual({ type: 'task.update', id: 'a', patch: { startTime: '08:00', endTime: '10:00' } })
  })

  it('hands the existing sort orders out in the new order', () => {
    const s = setup()
    const [a, b, c] = [3, 7, 9].map((n, i) => makeTask({ id: 'abc'[i], scheduledDate: TODAY, sortOrder: n }))
    s.days.patchDays([makeDay(TODAY, [a, b, c])])
    void s.tasks.reorderTasks(TODAY, ['c', 'a', 'b'])
    expect(s.days.store.getState().days[TODAY].tasks.map((t) => [t.id, t.sortOrder])).toEqual([['c', 3], ['a', 7], ['b', 9]])
    expect(s.of('apply')[0].args[0]).toEqual([{ type: 'task.reorder', ids: ['c', 'a', 'b'] }])
    expect(s.tasks.reorderTasks(TODAY, ['c'])).toBeUndefined()
    expect(s.tasks.reorderTasks('2026-11-18', ['a', 'b'])).toBeUndefined()
  })

  it('says there is nothing to undo without touching the caches, and offers Undo after a deletion', async () => {
    const s = setup()
    const undone = s.tasks.undo()
    await s.answer('undo', () => ({ batchId: null }))
    expect(await undone).toBe(false)
    expect(s.toasts).toEqual([{ message: 'toast.nothingToUndo' }])
    expect(s.calls.map((c) => c.method)).toEqual(['undo'])

    s.days.patchDays([makeDay(TODAY, [makeTask({ id: 'gone', scheduledDate: TODAY })])])
    const del = s.tasks.deleteTask('gone')
    await s.answer('apply', () => ({ batchId: 'del-1', results: [{ index: 0, ok: true }] }))
    await s.settle()
    await del
    expect(s.toasts[1].message).toBe('toast.deleted')
    s.toasts[1].actions![0].run()
    expect(s.of('undo')[1].args).toEqual([{ batchId: 'del-1' }])
  })
})

describe('routine actions', () => {
  it('puts the routine list back and shows the routine error text when the core refuses', async () => {
    const s = setup({ kind: 'routines' })
    s.lists.setRoutines([])
    const { result } = s.routines.addRoutine({ title: '  ', cadence: 'weekly', weekdayMask: 4 })
    expect(s.lists.store.getState().routines).toHaveLength(1)
    expect(s.of('apply')[0].args[0]).toEqual([{ type: 'routine.add', routine: { id: 'newid0000001', title: '', cadence: 'weekly', weekdayMask: 4 } }])
    await s.answer('apply', () => ({ batchId: null, results: [{ index: 0, ok: false, error: { code: 'invalid_title', message: 'title is blank' } }] }))
    expect(s.lists.store.getState().routines).toEqual([])
    expect(s.toasts).toEqual([{ message: 'routines.invalidTitle' }])
    await s.answer('routinesList', () => [])
    expect((await result).ok).toBe(false)
  })
})

describe('task edits: the title as the core reads it', () => {
  // White space is the core's (U+0085 is white space, U+FEFF is not); the rest of the edit goes
  // through whatever the title is.
  it.each([
    ['a title of white space only leaves the stored one', '\u0085', { note: 'n' }],
    ['white space around the stored title changes nothing', '\u0085 Call mom\u3000', { note: 'n' }],
    ['a new title is sent trimmed', '\u0085Call dad ', { title: 'Call dad', note: 'n' }],
    ['U+FEFF is part of the title', 'Call mom\uFEFF', { title: 'Call mom\uFEFF', note: 'n' }],
  ] as [string, string, { title?: string; note: string }][])('%s', (_what, title, sent) => {
    const s = setup()
    s.days.patchDays([makeDay(TODAY, [makeTask({ id: 'a', title: 'Call mom', scheduledDate: TODAY })])])
    void s.tasks.updateTask('a', { title, note: 'n' })
    expect(s.of('apply')[0].args[0]).toEqual([{ type: 'task.update', id: 'a', patch: sent }])
    expect(s.days.store.getState().days[TODAY].tasks[0].title).toBe(sent.title ?? 'Call mom')
  })
})

describe('routine edits send only what changed', () => {
  const stored: Routine = {
    id: 'r1',
    title: 'Gym',
    note: '',
    cadence: 'weekly',
    weekdayMask: 9,
    monthdayMask: 0,
    startTime: '07:00',
    endTime: '08:00',
    sortOrder: 1,
    createdAt: '2026-11-01 09:00:00',
  }
  const unchanged = { title: 'Gym', note: '', cadence: 'weekly', weekdayMask: 9, startTime: '07:00', endTime: '08:00' } as const

  it.each([
    ['nothing changed: no batch', unchanged, null],
    ['a blank title is left alone', { ...unchanged, title: '   ' }, null],
    // White space is the core's (U+0085 is white space, U+FEFF is not).
    ['a title of white space only leaves the stored one; the rest of the edit is saved', { ...unchanged, title: '\u0085', note: 'n' }, { note: 'n' }],
    ['a new title, trimmed', { ...unchanged, title: ' Gym and swim ' }, { title: 'Gym and swim' }],
    ['U+FEFF is part of the title', { ...unchanged, title: '\u0085Run\uFEFF ' }, { title: 'Run\uFEFF' }],
    ['another day', { ...unchanged, weekdayMask: 1 }, { weekdayMask: 1 }],
    ['weekly to monthly with its day', { ...unchanged, cadence: 'monthly', monthdayMask: 4 }, { cadence: 'monthly', monthdayMask: 4 }],
    ['a new start keeps its end along', { ...unchanged, startTime: '06:30' }, { startTime: '06:30', endTime: '08:00' }],
    ['no time', { ...unchanged, startTime: null, endTime: null }, { startTime: null, endTime: null }],
  ] as const)('%s', async (_what, patch, sent) => {
    const s = setup({ kind: 'routines' })
    s.lists.setRoutines([stored])
    const result = s.routines.updateRoutine('r1', patch)
    if (sent === null) {
      expect(result).toBeUndefined()
      await flush()
      expect(s.of('apply')).toEqual([])
      return
    }
    expect(s.of('apply')[0].args[0]).toEqual([{ type: 'routine.update', id: 'r1', patch: sent }])
    expect(s.lists.store.getState().routines![0]).toMatchObject(sent)
    await s.answer('apply', () => ({ batchId: 'b1', results: [{ index: 0, ok: true, id: 'r1' }] }))
    await s.answer('routinesList', () => [{ ...stored, ...sent }])
    expect((await result)!.ok).toBe(true)
  })
})

describe('helpers', () => {
  it('cuts long titles to 39 characters and an ellipsis, counting code points', () => {
    expect(cutTitle('x'.repeat(45))).toBe('x'.repeat(39) + '…')
    expect(cutTitle('  a \n\t b  ')).toBe('a b')
    expect(cutTitle('😀'.repeat(40))).toBe('😀'.repeat(40))
  })

  it('forgets the oldest batch past 200', () => {
    const memo = new BatchMemo()
    for (let i = 0; i <= 200; i++) memo.remember(`b${i}`, { tasks: [], routines: [] })
    expect(memo.size).toBe(200)
    expect(memo.get('b0')).toBeUndefined()
    expect(memo.get('b200')).toBeDefined()
  })
})
