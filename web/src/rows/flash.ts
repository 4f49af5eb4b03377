// The toggle flash registry: which tasks were just toggled, so that a row drawn within 800 ms of
// the toggle (also the new row in the Done group) plays the toggle animation once.

export type FlashKind = 'done' | 'undone'

export const FLASH_MS = 800

const flashes = new Map<string, { kind: FlashKind; at: number }>()

const clock = () => (typeof performance !== 'undefined' ? performance.now() : Date.now())

export function recordToggleFlash(id: string, kind: FlashKind, now: number = clock()): void {
  flashes.set(id, { kind, at: now })
}

/** The kind of a toggle at most 800 ms old; an older entry is removed. */
export function readToggleFlash(id: string, now: number = clock()): FlashKind | undefined {
  const entry = flashes.get(id)
  if (!entry) return undefined
  if (now - entry.at <= FLASH_MS) return entry.kind
  flashes.delete(id)
  return undefined
}
