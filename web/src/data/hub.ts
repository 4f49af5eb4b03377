// The change hub: how the day cache, the list cache and the actions tell each other about changes.
import type { Task } from '../backend/records'

/** One task before and after a change; null where the task does not exist. */
export interface TaskChange {
  id: string
  before: Task | null
  after: Task | null
}

export type HubEvent =
  | { type: 'invalidate' }
  | { type: 'patch'; changes: TaskChange[]; today: string }
  | { type: 'rollback'; changes: TaskChange[]; today: string }
  | { type: 'settled' }

export type HubListener = (event: HubEvent) => unknown

export interface TaskSource {
  find(id: string): Task | undefined
  all(): Task[]
}

export interface ChangeHub {
  emit(event: HubEvent): Promise<void>
  subscribe(listener: HubListener): () => void
  addSource(source: TaskSource): () => void
  find(id: string): Task | undefined
  all(): Task[]
}

export function createChangeHub(): ChangeHub {
  const listeners = new Set<HubListener>()
  const sources: TaskSource[] = []
  return {
    async emit(event) {
      // Every listener runs even when an earlier one throws; emit then rejects.
      const results = [...listeners].map((l) => {
        try {
          return Promise.resolve(l(event))
        } catch (err) {
          return Promise.reject(err)
        }
      })
      const settled = await Promise.allSettled(results)
      const failed = settled.find((s): s is PromiseRejectedResult => s.status === 'rejected')
      if (failed) throw failed.reason
    },
    subscribe(listener) {
      const entry: HubListener = (e) => listener(e)
      listeners.add(entry)
      return () => void listeners.delete(entry)
    },
    addSource(source) {
      const entry = { ...source }
      sources.push(entry)
      return () => {
        const i = sources.indexOf(entry)
        if (i >= 0) sources.splice(i, 1)
      }
    },
    find(id) {
      for (const s of sources) {
        const t = s.find(id)
        if (t) return t
      }
      return undefined
    },
    all() {
      return sources.flatMap((s) => s.all())
    },
  }
}

/** Same object or the same JSON text: such a change would not change what is shown. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (a === undefined || b === undefined) return false
  return JSON.stringify(a) === JSON.stringify(b)
}
