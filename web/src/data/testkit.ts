// Test helpers: a backend whose answers the test releases one by one, in any order, and task makers.
import type { Day, Task } from '../backend'

interface PendingCall {
  method: string
  args: unknown[]
  resolve(value: unknown): void
  reject(err: unknown): void
}

/** Every call is recorded and stays pending until the test answers it. */
export function deferredBackend() {
  const calls: PendingCall[] = []
  const backend = new Proxy({} as Record<string, unknown>, {
    get(_t, method: string) {
      if (method === 'then') return undefined
      return (...args: unknown[]) =>
        new Promise((resolve, reject) => {
          calls.push({ method, args, resolve, reject })
        })
    },
  })
  return {
    backend: backend as never,
    calls,
    of: (method: string) => calls.filter((c) => c.method === method),
  }
}

/** Lets pending promise callbacks run. */
export const flush = async (times = 5) => {
  for (let i = 0; i < times; i++) await Promise.resolve()
  await new Promise((r) => setTimeout(r, 0))
}

export function makeTask(partial: Partial<Task> & { id: string }): Task {
  return {
    title: partial.id,
    note: '',
    status: 'todo',
    scheduledDate: null,
    startTime: null,
    endTime: null,
    source: 'manual',
    sourceRef: null,
    sortOrder: 1,
    createdAt: '2026-11-01 09:00:00',
    updatedAt: '2026-11-01 09:00:00',
    completedAt: null,
    deletedAt: null,
    createdBy: 'user',
    updatedBy: 'user',
    ...partial,
  }
}

export function makeDay(date: string, tasks: Task[] = [], extra: Partial<Day> = {}): Day {
  return {
    date,
    isToday: false,
    tasks,
    overdue: [],
    overdueDone: [],
    virtualRoutines: [],
    note: { date, contentMd: '', rev: 0, updatedAt: null, updatedBy: null },
    ...extra,
  }
}

/** Catalog stand-in: the key followed by its parameters, so tests see exactly what was asked. */
export const fakeTexts = {
  t: (key: string, params?: Record<string, string | number>) => (params ? `${key} ${JSON.stringify(params)}` : key),
  batchLabel: (label: string) => `«${label}»`,
  shortDate: (date: string) => `short:${date}`,
}
