import { describe, expect, it } from 'vitest'
import type { Task } from '../backend'
import { makeTask } from '../data/testkit'
import type { RowItem } from '../rows'
import { firstRows, groupUnscheduled, groupUpcoming, upcomingDayLabel, upcomingKeys } from './group'

const TODAY = '2025-03-12'
const show = (items: RowItem[]) => items.map((i) => (i.kind === 'task' && i.age !== null ? `${i.key}+${i.age}` : i.key))
const t = (id: string, rest: Partial<Task> = {}) => makeTask({ id, ...rest })

describe('groupUpcoming', () => {
  it("adds today's finished overdue tasks once, after the overdue list, with ages", () => {
    const overdue = [t('o2', { scheduledDate: '2025-03-10' }), t('o1', { scheduledDate: '2025-03-11' })]
    const overdueDone = [
      t('o1', { scheduledDate: '2025-03-11' }), // also in the overdue list (a stale copy): once only
      t('d1', { scheduledDate: '2025-03-11', status: 'done' }),
    ]
    const model = groupUpcoming(overdue, overdueDone, [], TODAY)
    expect(show(model.overdue)).toEqual(['o2+2', 'o1+1', 'd1+1'])
    expect(model.days).toEqual([])
  })

  it('groups today + 1 to today + 14 by day, ascending; each day timed by time, untimed in order, then done', () => {
    const range = [
      t('late', { scheduledDate: '2025-03-20', sortOrder: 1 }),
      t('u2', { scheduledDate: '2025-03-13', sortOrder: 2 }),
      t('fin', { scheduledDate: '2025-03-13', status: 'done', startTime: '08:00' }),
      t('u1', { scheduledDate: '2025-03-13', sortOrder: 1 }),
      t('t10', { scheduledDate: '2025-03-13', startTime: '10:00' }),
      t('t09', { scheduledDate: '2025-03-13', startTime: '09:00' }),
      t('nodate'),
      t('day15', { scheduledDate: '2025-03-27' }),
      t('today', { scheduledDate: TODAY }),
      t('day14', { scheduledDate: '2025-03-26' }),
    ]
    const model = groupUpcoming([], [], range, TODAY)
    expect(model.days.map((d) => [d.date, show(d.items)])).toEqual([
      ['2025-03-13', ['t09', 't10', 'u1', 'u2', 'fin']],
      ['2025-03-20', ['late']],
      ['2025-03-26', ['day14']],
    ])
    expect(upcomingKeys(model)).toEqual(['t09', 't10', 'u1', 'u2', 'fin', 'late', 'day14'])
  })
})

describe('firstRows', () => {
  const model = groupUpcoming(
    [t('o1', { scheduledDate: '2025-03-10' }), t('o2', { scheduledDate: '2025-03-11' })],
    [],
    [t('a', { scheduledDate: '2025-03-13' }), t('b', { scheduledDate: '2025-03-13' }), t('c', { scheduledDate: '2025-03-14' })],
    TODAY,
  )
  it.each([
    [0, [], []],
    [1, ['o1'], []],
    [3, ['o1', 'o2'], [['2025-03-13', ['a']]]],
    [4, ['o1', 'o2'], [['2025-03-13', ['a', 'b']]]],
  ] as const)('the first %i rows', (limit, overdue, days) => {
    const cut = firstRows(model, limit)
    expect([cut.overdue.map((i) => i.key), cut.days.map((d) => [d.date, d.items.map((i) => i.key)])]).toEqual([overdue, days])
  })

  it('answers the model itself when it fits, and keeps whole days as they are', () => {
    expect(firstRows(model, 5)).toBe(model)
    expect(firstRows(model, 4).days[0]).toBe(model.days[0])
  })
})

describe('groupUnscheduled', () => {
  it('keeps the list order and puts finished tasks apart', () => {
    const model = groupUnscheduled([t('a'), t('x', { status: 'done' }), t('b')])
    expect([show(model.open), show(model.done)]).toEqual([['a', 'b'], ['x']])
  })
})

describe('upcomingDayLabel', () => {
  it.each([
    ['2025-03-13', 'en', 'Tomorrow · Thu Mar 13'],
    ['2025-03-14', 'en', 'Fri Mar 14'],
    ['2026-01-02', 'en', 'Fri Jan 2, 2026'],
    ['2025-03-13', 'zh-Hans', '明天 · 3月13日 周四'],
    ['2025-03-14', 'zh-Hans', '3月14日 周五'],
    ['2026-01-02', 'zh-Hans', '2026年1月2日 周五'],
  ] as const)('%s in %s → %s', (date, locale, label) => {
    expect(upcomingDayLabel(date, TODAY, locale)).toBe(label)
  })

  it('a tomorrow in the next year carries both', () => {
    expect(upcomingDayLabel('2026-01-01', '2025-12-31', 'en')).toBe('Tomorrow · Thu Jan 1, 2026')
  })
})
