// The change hub: how the day cache, the list cache and the actions tell each other about changes.
import type { Task } from '../backend'

/** One task before and after a change; null where the task does not exist. */
export interface TaskChange {
  id: string
  before: Task | null
  after: Task | null
}

type HubEvent =
  | { type: 'invalidate' }
  | { type: 'patch'; changes: TaskChange[]; today: string }
  | { type: 'rollback'; changes: TaskChange[]; today: string }
  | { type: 'settled' }

type HubListener = (event: HubEvent) => unknown

interface TaskSource {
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

/**
 * Same object or the same JSON value (members compared by name, a member set to undefined the same
 * as one left out): such a change would not change what is shown. Walks the two values instead of
 * writing both out, so a day with a long note costs one string comparison, and stops at the first
 * difference.
 */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (a === undefined || b === undefined) return false
  return sameJson(a, b)
}

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) {
    // NaN and the infinities write out as null, as JSON does.
    if (typeof a === 'number' && typeof b === 'number') return !Number.isFinite(a) && !Number.isFinite(b)
    return false
  }
  if (Array.isArray(a) !== Array.isArray(b)) return false
  if (Array.isArray(a)) {
    const bs = b as unknown[]
    if (a.length !== bs.length) return false
    for (let i = 0; i < a.length; i += 1) {
      const x = a[i] === undefined ? null : a[i]
      const y = bs[i] === undefined ? null : bs[i]
      if (!sameJson(x, y)) return false
    }
    return true
  }
  const ao = a as Record<string, unknown>
  const bo = b as Record<string, unknown>
  let count = 0
  for (const key in ao) {
    if (!Object.hasOwn(ao, key) || ao[key] === undefined) continue
    count += 1
    if (!Object.hasOwn(bo, key) || bo[key] === undefined || !sameJson(ao[key], bo[key])) return false
  }
  for (const key in bo) {
    if (Object.hasOwn(bo, key) && bo[key] !== undefined) count -= 1
  }
  return count === 0
}
