import { describe, expect, it } from 'vitest'
import type { Routine, Task } from '../backend'
import { makeDay, makeTask } from '../data/testkit'
import type { RowItem } from '../rows'
import { dayCounts, dayPageKeys, groupDayPage } from './group'

const TODAY = '2025-03-12'

function routine(partial: Partial<Routine> & { id: string }): Routine {
  return {
    title: partial.id,
    note: '',
    cadence: 'daily',
    weekdayMask: 0,
    monthdayMask: 0,
    startTime: null,
    endTime: null,
    sortOrder: 1,
    createdAt: '2025-01-01 09:00:00',
    ...partial,
  }
}

/** "id" for a task, "id+age" when it carries an age, "v:id" for a routine. */
const show = (items: RowItem[]) =>
  items.map((i) => (i.kind === 'virtual' ? i.key : i.age === null ? i.key : `${i.key}+${i.age}`))

const t = (id: string, rest: Partial<Task> = {}) => makeTask({ id, scheduledDate: TODAY, ...rest })

interface Case {
  what: string
  date?: string
  tasks?: Task[]
  overdue?: Task[]
  overdueDone?: Task[]
  routines?: Routine[]
  schedule?: string[]
  overduePart?: string[]
  own?: string[]
  virtual?: string[]
  done?: string[]
}

const cases: Case[] = [
  { what: 'an empty day', schedule: [], overduePart: [], own: [], virtual: [], done: [] },
  {
    what: 'open tasks by sort order, ties by id in code-unit order (not locale order)',
    tasks: [t('b', { sortOrder: 2 }), t('a', { sortOrder: 2 }), t('Z', { sortOrder: 2 }), t('c', { sortOrder: 1 })],
    own: ['c', 'Z', 'a', 'b'],
  },
  {
    what: 'a routine is hidden by its task, open or done',
    tasks: [t('x', { sourceRef: 'r1', source: 'routine' }), t('y', { sourceRef: 'r2', status: 'done', startTime: '08:00' })],
    routines: [routine({ id: 'r1' }), routine({ id: 'r2', startTime: '08:00' }), routine({ id: 'r3' })],
    schedule: [],
    own: ['x'],
    virtual: ['v:r3'],
    done: ['y'],
  },
  {
    what: 'a task comes before a routine at the same minute; routines merge by start time',
    tasks: [t('late', { startTime: '10:00' }), t('nine', { startTime: '09:00' }), t('early', { startTime: '07:30' })],
    routines: [routine({ id: 'r9', startTime: '09:00' }), routine({ id: 'r8', startTime: '08:00' })],
    schedule: ['early', 'v:r8', 'nine', 'v:r9', 'late'],
  },
  {
    what: 'timed tasks at one time follow sort order then id; routines at one time follow sort order',
    tasks: [t('b', { startTime: '09:00', sortOrder: 1 }), t('a', { startTime: '09:00', sortOrder: 1 }), t('c', { startTime: '09:00', sortOrder: 0 })],
    routines: [routine({ id: 'r2', startTime: '11:00', sortOrder: 2 }), routine({ id: 'r1', startTime: '11:00', sortOrder: 1 })],
    schedule: ['c', 'a', 'b', 'v:r1', 'v:r2'],
  },
  {
    what: 'a finished timed task is in Done only',
    tasks: [t('d', { status: 'done', startTime: '09:00', sortOrder: 2 }), t('e', { status: 'done', sortOrder: 1 })],
    schedule: [],
    own: [],
    done: ['e', 'd'],
  },
  {
    what: "overdue on today's page: ages counted to today, finished overdue first in Done",
    tasks: [t('own'), t('fin', { status: 'done' })],
    overdue: [t('o3', { scheduledDate: '2025-03-09' }), t('o1', { scheduledDate: '2025-03-11' })],
    overdueDone: [t('od', { scheduledDate: '2025-03-10', status: 'done' })],
    overduePart: ['o3+3', 'o1+1'],
    own: ['own'],
    done: ['od+2', 'fin'],
  },
  {
    what: 'overdue lists are not shown on another page',
    date: '2025-03-13',
    tasks: [t('own', { scheduledDate: '2025-03-13' })],
    overdue: [t('o3', { scheduledDate: '2025-03-09' })],
    overdueDone: [t('od', { scheduledDate: '2025-03-10', status: 'done' })],
    overduePart: [],
    own: ['own'],
    done: [],
  },
]

describe('groupDayPage', () => {
  it.each(cases)('$what', (c) => {
    const date = c.date ?? TODAY
    const day = makeDay(date, c.tasks ?? [], {
      overdue: c.overdue ?? [],
      overdueDone: c.overdueDone ?? [],
      virtualRoutines: c.routines ?? [],
    })
    const g = groupDayPage(day, TODAY)
    if (c.schedule) expect(show(g.schedule)).toEqual(c.schedule)
    if (c.overduePart) expect(show(g.taskParts.overdue)).toEqual(c.overduePart)
    if (c.own) expect(show(g.taskParts.own)).toEqual(c.own)
    if (c.virtual) expect(show(g.taskParts.virtual)).toEqual(c.virtual)
    if (c.done) expect(show(g.done)).toEqual(c.done)
    expect(g.tasks).toEqual([...g.taskParts.overdue, ...g.taskParts.own, ...g.taskParts.virtual])
  })

  it('gives the keyboard order of the task items and counts only the day’s own tasks', () => {
    const day = makeDay(TODAY, [t('s', { startTime: '09:00' }), t('own'), t('fin', { status: 'done' })], {
      overdue: [t('o', { scheduledDate: '2025-03-01' })],
      overdueDone: [t('od', { scheduledDate: '2025-03-01', status: 'done' })],
      virtualRoutines: [routine({ id: 'r', startTime: '10:00' }), routine({ id: 'u' })],
    })
    expect(dayPageKeys(groupDayPage(day, TODAY))).toEqual(['s', 'o', 'own', 'od', 'fin'])
    expect(dayCounts(day)).toEqual({ done: 1, total: 3 })
  })

  it('does not reorder the record it is given', () => {
    const tasks = [t('b', { sortOrder: 2 }), t('a', { sortOrder: 1 })]
    groupDayPage(makeDay(TODAY, tasks), TODAY)
    expect(tasks.map((x) => x.id)).toEqual(['b', 'a'])
  })
})
