// The list cache: the task lists that are not day pages (unscheduled, overdue, date ranges) and the
// routine list. It follows the day cache through the change hub.
import { useEffect } from 'react'
import { createStore, type StoreApi } from 'zustand/vanilla'
import { useStore } from 'zustand'
import type { Backend, Routine, Task, TasksFilter } from '../backend'
import { addDays } from '../calendar'
import { byDateThenUserOrder, byUserOrder, insertSorted } from '../model'
import { retainer } from './dayStore'
import { sameValue, type ChangeHub, type TaskChange } from './hub'

const ROUTINES_KEY = 'routines'

interface ListCacheState {
  tasks: Record<string, Task[]>
  routines: Routine[] | undefined
}

export function listKey(filter: TasksFilter): string {
  if (filter.kind !== 'range') return filter.kind
  return `range:${filter.from}..${filter.to}${filter.status ? `:${filter.status}` : ''}`
}

const RANGE_KEY = /^range:(\d{4}-\d{2}-\d{2})\.\.(\d{4}-\d{2}-\d{2})(?::(todo|done))?$/

export function parseListKey(key: string): TasksFilter {
  if (key === 'unscheduled' || key === 'overdue') return { kind: key }
  const m = RANGE_KEY.exec(key)
  if (!m) throw new RangeError(`not a list key: ${key}`)
  return m[3] ? { kind: 'range', from: m[1], to: m[2], status: m[3] as 'todo' | 'done' } : { kind: 'range', from: m[1], to: m[2] }
}

/** The upcoming view's list: tomorrow to fourteen days ahead. */
export function upcomingRange(today: string): TasksFilter {
  return { kind: 'range', from: addDays(today, 1), to: addDays(today, 14) }
}

export function taskInList(filter: TasksFilter, task: Task, today: string): boolean {
  if (task.deletedAt !== null) return false
  switch (filter.kind) {
    case 'unscheduled':
      return task.scheduledDate === null
    case 'overdue':
      return task.status === 'todo' && task.source !== 'routine' && task.scheduledDate !== null && task.scheduledDate < today
    case 'range':
      return (
        task.scheduledDate !== null &&
        task.scheduledDate >= filter.from &&
        task.scheduledDate <= filter.to &&
        (filter.status === undefined || task.status === filter.status)
      )
  }
}

/** The order of a list: the user's order without dates, else by date first. */
const orderOf = (filter: TasksFilter): ((a: Task, b: Task) => number) => (filter.kind === 'unscheduled' ? byUserOrder : byDateThenUserOrder)

export interface ListCache {
  store: StoreApi<ListCacheState>
  fetchTasks(filter: TasksFilter, force?: boolean): Promise<void>
  fetchRoutines(force?: boolean): Promise<void>
  refreshLists(): Promise<void>
  patchTasks(changes: Pick<TaskChange, 'id' | 'after'>[], today: string): void
  setRoutines(list: Routine[]): void
  findTask(id: string): Task | undefined
  retain(key: string): () => void
  useTaskList(filter: TasksFilter): Task[] | undefined
  useCachedTaskList(filter: TasksFilter): Task[] | undefined
  useRoutines(): Routine[] | undefined
  useCachedRoutines(): Routine[] | undefined
}

interface ListCacheDeps {
  backend: Pick<Backend, 'tasksList' | 'routinesList'>
  hub: ChangeHub
}

export function createListStore({ backend, hub }: ListCacheDeps): ListCache {
  const store = createStore<ListCacheState>()(() => ({ tasks: {}, routines: undefined }))
  const gens = new Map<string, number>()
  const inFlight = new Map<string, Promise<void>>()
  const holds = new Map<string, number>()
  const bump = (key: string) => {
    const g = (gens.get(key) ?? 0) + 1
    gens.set(key, g)
    return g
  }

  const fetch = (key: string, force = false): Promise<void> => {
    const pending = inFlight.get(key)
    if (pending && !force) return pending
    const g = bump(key)
    const load: Promise<unknown> = key === ROUTINES_KEY ? backend.routinesList() : backend.tasksList(parseListKey(key))
    const p: Promise<void> = load.then(
      (list) => {
        if (gens.get(key) !== g) return
        const state = store.getState()
        if (key === ROUTINES_KEY) {
          if (!sameValue(state.routines, list)) store.setState({ routines: list as Routine[] })
        } else if (!sameValue(state.tasks[key], list)) {
          store.setState({ tasks: { ...state.tasks, [key]: list as Task[] } })
        }
      },
      (err) => console.error(`[listStore] ${key} failed`, err),
    )
    const tracked = p.finally(() => {
      if (inFlight.get(key) === tracked) inFlight.delete(key)
    })
    inFlight.set(key, tracked)
    return tracked
  }

  const refreshLists = async () => {
    await Promise.allSettled([...holds.keys()].map((k) => fetch(k, true)))
  }

  const patchTasks = (changes: Pick<TaskChange, 'id' | 'after'>[], today: string) => {
    const old = store.getState().tasks
    const next: Record<string, Task[]> = { ...old }
    const changedKeys: string[] = []
    for (const key of Object.keys(old)) {
      const filter = parseListKey(key)
      let list = old[key]
      let changed = false
      for (const { id, after } of changes) {
        const was = list.some((t) => t.id === id)
        const now = after !== null && taskInList(filter, after, today)
        if (!was && !now) continue
        list = list.filter((t) => t.id !== id)
        if (now) list = insertSorted(list, after!, orderOf(filter))
        changed = true
      }
      if (changed) {
        next[key] = list
        changedKeys.push(key)
      }
    }
    if (changedKeys.length === 0) return
    for (const key of changedKeys) {
      bump(key)
      inFlight.delete(key)
    }
    store.setState({ tasks: next })
  }

  const setRoutines = (list: Routine[]) => {
    bump(ROUTINES_KEY)
    inFlight.delete(ROUTINES_KEY)
    store.setState({ routines: list })
  }

  const findTask = (id: string) => {
    for (const list of Object.values(store.getState().tasks)) {
      const t = list.find((x) => x.id === id)
      if (t) return t
    }
    return undefined
  }

  const retain = (key: string) => {
    const release = retainer(holds, key)
    void fetch(key)
    return release
  }

  hub.subscribe((event) => {
    switch (event.type) {
      case 'patch':
        return patchTasks(event.changes, event.today)
      case 'rollback':
        return patchTasks(
          event.changes.map((c) => ({ id: c.id, after: c.before })),
          event.today,
        )
      default:
        return refreshLists()
    }
  })
  hub.addSource({
    find: findTask,
    all: () => Object.values(store.getState().tasks).flat(),
  })

  return {
    store,
    fetchTasks: (filter, force) => fetch(listKey(filter), force),
    fetchRoutines: (force) => fetch(ROUTINES_KEY, force),
    refreshLists,
    patchTasks,
    setRoutines,
    findTask,
    retain,
    useTaskList(filter) {
      const key = listKey(filter)
      const list = useStore(store, (s) => s.tasks[key])
      useEffect(() => retain(key), [key])
      return list
    },
    useCachedTaskList(filter) {
      const key = listKey(filter)
      return useStore(store, (s) => s.tasks[key])
    },
    useRoutines() {
      const list = useStore(store, (s) => s.routines)
      useEffect(() => retain(ROUTINES_KEY), [])
      return list
    },
    useCachedRoutines() {
      return useStore(store, (s) => s.routines)
    },
  }
}
