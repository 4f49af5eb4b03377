import { describe, expect, it } from 'vitest'
import type { ActivityBatch, ActivityChange } from '../backend'
import {
  batchDayLabel,
  batchTime,
  canUndoBatch,
  changeTitle,
  groupBatchesByDay,
  shownBatches,
  visibleChanges,
} from './group'

const TODAY = '2025-03-12'

function batch(batchId: string, at: string, actor = 'user', extra: Partial<ActivityBatch> = {}): ActivityBatch {
  return { batchId, at, actor, label: 'Added 1 task', undone: false, changes: [], ...extra }
}

const change = (entity: ActivityChange['entity'], entityId: string, title = 'T'): ActivityChange => ({
  entity,
  entityId,
  kind: 'updated',
  title,
})

describe('groupBatchesByDay', () => {
  it('cuts at midnight and keeps runs in the given order', () => {
    const groups = groupBatchesByDay([
      batch('a', '2025-03-12 00:00:05'),
      batch('b', '2025-03-11 23:59:59'),
      batch('c', '2025-03-11 08:00:00'),
      batch('d', '2025-03-09 10:00:00'),
      // Not newest first any more: a new run of the 11th.
      batch('e', '2025-03-11 07:00:00'),
    ])
    expect(groups.map((g) => [g.day, g.batches.map((b) => b.batchId)])).toEqual([
      ['2025-03-12', ['a']],
      ['2025-03-11', ['b', 'c']],
      ['2025-03-09', ['d']],
      ['2025-03-11', ['e']],
    ])
    expect(groupBatchesByDay([])).toEqual([])
  })

  it.each([
    ['2025-03-12', 'en', 'Today'],
    ['2025-03-11', 'en', 'Yesterday'],
    ['2025-03-11', 'zh-Hans', '昨天'],
    ['2025-03-09', 'en', 'Sun, Mar 9'],
    ['2024-12-31', 'zh-Hans', '2024年12月31日 周二'],
  ] as const)('the section of %s in %s is %s', (day, locale, label) => {
    expect(batchDayLabel(day, TODAY, locale)).toBe(label)
  })
})

describe('changeTitle', () => {
  it.each([
    [change('task', 't1', 'Buy milk'), 'en', 'Buy milk'],
    [change('routine', 'r1', 'Gym'), 'zh-Hans', 'Gym'],
    [change('note', '2025-03-10', '2025-03-10'), 'en', 'Note · Mon, Mar 10'],
    [change('note', '2025-03-10', '2025-03-10'), 'zh-Hans', '笔记 · 3月10日 周一'],
    [change('note', '2024-03-10', 'x'), 'en', 'Note · Sun, Mar 10, 2024'],
    [change('note', 'not-a-date', 'Old note'), 'en', 'Old note'],
    [change('note', '2025-02-30', 'Bad day'), 'en', 'Bad day'],
  ] as const)('%j in %s → %s', (c, locale, title) => {
    expect(changeTitle(c, locale, TODAY)).toBe(title)
  })
})

describe('batch entries', () => {
  it('offer undo only on an assistant batch not undone, and filter by actor', () => {
    const list = [
      batch('u', '2025-03-12 09:00:00', 'user'),
      batch('s', '2025-03-12 09:00:00', 'system'),
      batch('a', '2025-03-12 09:00:00', 'agent:claude-code'),
      batch('x', '2025-03-12 09:00:00', 'agent:claude-code', { undone: true }),
    ]
    expect(list.map(canUndoBatch)).toEqual([false, false, true, false])
    expect(shownBatches(list, 'assistants').map((b) => b.batchId)).toEqual(['a', 'x'])
    expect(shownBatches(list, 'all')).toHaveLength(4)
  })

  it('show five changes and count the rest; read the time from the stamp', () => {
    const eight = Array.from({ length: 8 }, (_, i) => change('task', `t${i}`))
    expect(visibleChanges(eight).shown.map((c) => c.entityId)).toEqual(['t0', 't1', 't2', 't3', 't4'])
    expect(visibleChanges(eight).more).toBe(3)
    expect(visibleChanges(eight.slice(0, 5)).more).toBe(0)
    expect(batchTime('2025-03-12 09:05:33')).toEqual({ text: '09:05', dateTime: '2025-03-12T09:05:33' })
  })
})
