import { describe, expect, it, vi } from 'vitest'
import { translate } from '../i18n'
import { FLASH_MS, readToggleFlash, recordToggleFlash } from './flash'
import { submitQuickAdd } from './quickAdd'
import { rowSummary, type RowSummaryItem } from './rowSummary'
import { firstNoteLine } from './TaskRow'

const task = (over: Partial<{ title: string; startTime: string | null; endTime: string | null; status: 'todo' | 'done'; source: 'manual' | 'routine' | 'agent' }> = {}) => ({
  title: 'Call mom',
  startTime: null,
  endTime: null,
  status: 'todo' as const,
  source: 'manual' as const,
  ...over,
})

describe('rowSummary', () => {
  const cases: [string, RowSummaryItem, string, string][] = [
    ['a plain task', { kind: 'task', task: task() }, 'Call mom', 'Call mom'],
    [
      'a timed, finished routine task',
      { kind: 'task', task: task({ startTime: '09:00', endTime: '09:30', status: 'done', source: 'routine' }) },
      'Call mom, 09:00–09:30, routine, done',
      'Call mom, 09:00–09:30, 例行, 已完成',
    ],
    ['a task one day overdue', { kind: 'task', task: task({ startTime: '15:00' }), age: 1 }, 'Call mom, 15:00, 1 day overdue', 'Call mom, 15:00, 逾期 1 天'],
    ['a task 12 days overdue', { kind: 'task', task: task(), age: 12 }, 'Call mom, 12 days overdue', 'Call mom, 逾期 12 天'],
    ['an age of 0 says nothing', { kind: 'task', task: task(), age: 0 }, 'Call mom', 'Call mom'],
    [
      'a routine not created yet',
      { kind: 'virtual', routine: { title: 'Standup', startTime: '09:30', endTime: null } },
      'Standup, 09:30, routine',
      'Standup, 09:30, 例行',
    ],
  ]
  it.each(cases)('names %s', (_name, item, en, zh) => {
    expect(rowSummary(item, (k, p) => translate('en', k, p))).toBe(en)
    expect(rowSummary(item, (k, p) => translate('zh-Hans', k, p))).toBe(zh)
  })
})

describe('toggle flash registry', () => {
  it('answers a toggle for 800 ms, then forgets it', () => {
    recordToggleFlash('a', 'done', 1000)
    expect(readToggleFlash('a', 1000 + FLASH_MS)).toBe('done')
    expect(readToggleFlash('a', 1000 + FLASH_MS + 1)).toBeUndefined()
    // Forgotten for good, even when asked with an earlier time.
    expect(readToggleFlash('a', 1000)).toBeUndefined()
    recordToggleFlash('b', 'undone', 0)
    recordToggleFlash('b', 'done', 500)
    expect(readToggleFlash('b', 1200)).toBe('done')
  })
})

describe('add row submission', () => {
  const today = '2025-03-12'
  it.each([
    ['call mom tomorrow 3pm', '2025-03-20', 'task', { title: 'call mom', scheduledDate: '2025-03-13', startTime: '15:00', endTime: null }],
    ['buy milk', '2025-03-20', 'task', { title: 'buy milk', scheduledDate: '2025-03-20', startTime: null, endTime: null }],
    ['buy milk', null, 'task', { title: 'buy milk', scheduledDate: null, startTime: null, endTime: null }],
    ['standup daily 9am', '2025-03-12', 'routine', { title: 'standup', cadence: 'daily', startTime: '09:00', endTime: null }],
    ['   ', '2025-03-12', 'nothing', null],
    ['', '2025-03-12', 'nothing', null],
    ['x'.repeat(501), '2025-03-12', 'tooLong', null],
    ['字'.repeat(500), '2025-03-12', 'task', { title: '字'.repeat(500) }],
    // The core's white space: U+0085 is white space, so it neither counts nor makes a title.
    ['\u0085' + 'x'.repeat(500), '2025-03-12', 'task', { title: 'x'.repeat(500) }],
    ['\u0085', '2025-03-12', 'nothing', null],
    ['😀'.repeat(500), '2025-03-12', 'task', { title: '😀'.repeat(500) }],
  ] as const)('%j on a row for %s: %s', (text, rowDate, outcome, added) => {
    const targets = { addTask: vi.fn(), addRoutine: vi.fn() }
    expect(submitQuickAdd(text, today, rowDate, targets)).toBe(outcome)
    const calls = [...targets.addTask.mock.calls, ...targets.addRoutine.mock.calls]
    if (added === null) expect(calls).toEqual([])
    else {
      expect(calls).toHaveLength(1)
      expect(calls[0][0]).toMatchObject(added)
      expect(outcome === 'routine' ? targets.addRoutine : targets.addTask).toHaveBeenCalledTimes(1)
    }
  })
})

describe('first note line', () => {
  it.each([
    ['', ''],
    ['\n  \nsecond line\nthird', 'second line'],
    ['  padded  ', 'padded'],
  ])('of %j is %j', (note, line) => {
    expect(firstNoteLine(note)).toBe(line)
  })
})
