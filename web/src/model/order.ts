// The order of tasks and routines, the same wherever the page sorts them: the caches, the
// in-browser core and the lists of rows. The user's order is the sort order, then the id; texts
// compare by code units, never in a locale's order.

/** Ordinal text order (code units), never locale order. */
export function ordinal(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0
}

/** What the user's order reads of a task or a routine. */
interface UserOrdered {
  sortOrder: number
  id: string
}

/** The user's order: sort order, then id. */
export function byUserOrder(a: UserOrdered, b: UserOrdered): number {
  return a.sortOrder - b.sortOrder || ordinal(a.id, b.id)
}

/** By date (tasks without one first), then the user's order. */
export function byDateThenUserOrder<T extends UserOrdered & { scheduledDate: string | null }>(a: T, b: T): number {
  return ordinal(a.scheduledDate ?? '', b.scheduledDate ?? '') || byUserOrder(a, b)
}

/** By start time (tasks without one first), then the user's order. */
export function byStartThenUserOrder<T extends UserOrdered & { startTime: string | null }>(a: T, b: T): number {
  return ordinal(a.startTime ?? '', b.startTime ?? '') || byUserOrder(a, b)
}

/** The list with `item` added in its place by `order` (a new list; `list` is left as it was). */
export function insertSorted<T>(list: readonly T[], item: T, order: (a: T, b: T) => number): T[] {
  return [...list, item].sort(order)
}

/**
 * The list with `id` exchanged with its neighbour `step` places away (−1 up, +1 down); nothing when
 * the id is not in the list or the neighbour would fall outside it.
 */
export function swapInList(ids: readonly string[], id: string, step: number): string[] | undefined {
  const i = ids.indexOf(id)
  const j = i + step
  if (i < 0 || j < 0 || j >= ids.length) return undefined
  const out = [...ids]
  ;[out[i], out[j]] = [out[j], out[i]]
  return out
}
