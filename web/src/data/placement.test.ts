import { describe, expect, it } from 'vitest'
import {
  agentPlacementText,
  placementForChanges,
  placementForNewRoutines,
  placementForTaskChanges,
  placementForUndo,
  placementText,
  undoRedoToast,
} from './placement'
import { fakeTexts, makeTask } from './testkit'
import type { ViewContext } from './texts'

const TODAY = '2026-11-16'
const dayView = (date: string): ViewContext => ({ kind: 'day', date })
const on = (id: string, date: string | null, extra = {}) => makeTask({ id, scheduledDate: date, ...extra })

describe('placement of task changes', () => {
  it.each([
    ['moving a shown task to another day', dayView(TODAY), [{ id: 'a', before: on('a', TODAY), after: on('a', '2026-11-20') }], { kind: 'moved', ids: ['a'], to: { kind: 'day', date: '2026-11-20' } }],
    ['moving a task that was not visible', dayView(TODAY), [{ id: 'a', before: on('a', '2026-11-18'), after: on('a', '2026-11-20') }], undefined],
    ['a task moving into view', dayView(TODAY), [{ id: 'a', before: on('a', '2026-11-18'), after: on('a', TODAY) }], undefined],
    ['a deleted task', dayView(TODAY), [{ id: 'a', before: on('a', TODAY), after: on('a', TODAY, { deletedAt: 'x' }) }], undefined],
    [
      'three tasks added to three days',
      dayView(TODAY),
      ['a', 'b', 'c'].map((id, i) => ({ id, before: null, after: on(id, `2026-11-2${i}`) })),
      { kind: 'added', ids: ['a', 'b', 'c'] },
    ],
    ['an undated task left in the unscheduled view', { kind: 'unscheduled' }, [{ id: 'a', before: on('a', null), after: on('a', '2026-11-20') }], { kind: 'moved', ids: ['a'], to: { kind: 'day', date: '2026-11-20' } }],
    ['an overdue task on today’s page moved to tomorrow', dayView(TODAY), [{ id: 'a', before: on('a', '2026-11-10'), after: on('a', '2026-11-17') }], { kind: 'moved', ids: ['a'], to: { kind: 'day', date: '2026-11-17' } }],
    ['anything in settings', { kind: 'none' }, [{ id: 'a', before: null, after: on('a', '2026-11-20') }], undefined],
  ] as const)('%s', (_name, view, changes, expected) => {
    expect(placementForTaskChanges(view as ViewContext, changes as never, TODAY)).toEqual(expected)
  })

  it('gives new routines a place only outside the routines view', () => {
    expect(placementForNewRoutines({ kind: 'routines' }, ['r'])).toBeUndefined()
    expect(placementForNewRoutines(dayView(TODAY), ['r'])).toEqual({ kind: 'added', ids: ['r'], to: { kind: 'routines' } })
  })

  it('turns a batch around for undo', () => {
    const entry = { tasks: [{ id: 'a', before: on('a', TODAY), after: on('a', '2026-11-17') }], routines: [] }
    expect(placementForUndo(dayView(TODAY), entry, 'undo', TODAY)).toBeUndefined()
    const fromTomorrow = placementForUndo(dayView('2026-11-17'), entry, 'undo', TODAY)
    expect(fromTomorrow).toEqual({ kind: 'moved', ids: ['a'], to: { kind: 'day', date: TODAY } })
    const toast = undoRedoToast('undo', 'Moved', fromTomorrow, TODAY, fakeTexts, () => {})
    expect(toast.message).toBe('toast.undidAt {"label":"Moved","place":"date.today"}')
    expect(toast.actions?.map((a) => a.label)).toEqual(['toast.go'])
    expect(undoRedoToast('undo', 'Moved', undefined, TODAY, fakeTexts).message).toBe('toast.undid {"label":"Moved"}')
  })
})

describe('placement texts', () => {
  it.each([
    [{ kind: 'added', ids: ['a', 'b', 'c'] }, 'toast.addedMany {"n":3}', undefined],
    [{ kind: 'added', ids: ['a'], to: { kind: 'day', date: '2026-11-17' } }, 'toast.addedTo {"date":"date.tomorrow"}', 'toast.addedOneTo {"date":"date.tomorrow"}'],
    [{ kind: 'moved', ids: ['a', 'b'], to: { kind: 'day', date: '2026-11-30' } }, 'toast.movedManyTo {"n":2,"date":"short:2026-11-30"}', 'toast.movedManyTo {"n":2,"date":"short:2026-11-30"}'],
    [{ kind: 'moved', ids: ['a'], to: { kind: 'unscheduled' } }, 'toast.movedTo {"date":"nav.unscheduled"}', 'toast.movedOneTo {"date":"nav.unscheduled"}'],
    [{ kind: 'added', ids: ['r', 's'], to: { kind: 'routines' } }, 'toast.addedManyTo {"n":2,"date":"nav.routines"}', 'toast.addedRoutinesTo {"n":2,"date":"nav.routines"}'],
  ] as const)('%j', (summary, user, agent) => {
    expect(placementText(summary as never, TODAY, fakeTexts)).toBe(user)
    expect(agentPlacementText(summary as never, TODAY, fakeTexts)).toBe(agent)
  })
})

describe('placement of activity changes', () => {
  it('finds the destination of a moved task by search and the others at the same place', async () => {
    const calls: string[] = []
    const backend = {
      search: async (q: string) => {
        calls.push(`search ${q}`)
        return [{ kind: 'task' as const, id: 'a', date: '2026-11-17', title: 'A', snippet: '' }]
      },
      dayGet: async (d: string) => {
        calls.push(`dayGet ${d}`)
        return { tasks: [{ id: 'b' }] } as never
      },
      tasksList: async () => [],
    }
    const summary = await placementForChanges(
      { here: dayView(TODAY), today: TODAY, before: new Set(['a', 'b', 'c']) },
      [
        { entity: 'task', entityId: 'a', kind: 'updated', title: 'A' },
        { entity: 'task', entityId: 'b', kind: 'updated', title: 'B' },
        { entity: 'note', entityId: TODAY, kind: 'updated', title: TODAY },
      ],
      false,
      { backend, idsShownInView: () => new Set(['c']) },
    )
    expect(summary).toEqual({ kind: 'moved', ids: ['a', 'b'], to: { kind: 'day', date: '2026-11-17' } })
    expect(calls).toEqual(['search A', 'dayGet 2026-11-17'])
  })

  it('leaves the destination open when the search fails', async () => {
    const backend = { search: async () => Promise.reject(new Error('x')), dayGet: async () => ({}) as never, tasksList: async () => [] }
    const summary = await placementForChanges(
      { here: dayView(TODAY), today: TODAY, before: new Set() },
      [{ entity: 'task', entityId: 'n', kind: 'added', title: 'N' }],
      false,
      { backend, idsShownInView: () => new Set() },
    )
    expect(summary).toEqual({ kind: 'added', ids: ['n'] })
  })
})
