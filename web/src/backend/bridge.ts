// The page's view of the desktop program's command bridge. The desktop program injects a global
// object into the page (only into its own pages) before any script runs:
//
//   window.__QY_IPC__ = {
//     invoke(command: string, payload?: object): Promise<unknown>
//       // resolves with the command's JSON answer; rejects with the command's failure value as is
//       // (an error record {code, message} or a plain text)
//     listen(event: string, handler: (event: {event: string, payload: unknown}) => void): Promise<() => void>
//       // resolves, once the listener is in place, with the function that removes it
//   }
//
// Everything else in the page reaches the bridge through this module, so tests can hand in a fake.

export interface BridgeEvent<T = unknown> {
  event: string
  payload: T
}

export type Unlisten = () => void

export interface Bridge {
  invoke(command: string, payload?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<Unlisten>
}

/** Name of the global that the desktop program installs. */
const BRIDGE_GLOBAL = '__QY_IPC__'

function looksLikeBridge(value: unknown): value is Bridge {
  if (typeof value !== 'object' || value === null) return false
  const v = value as Record<string, unknown>
  return typeof v.invoke === 'function' && typeof v.listen === 'function'
}

/** The bridge installed in `win`, or null outside the desktop program. */
export function findBridge(win: unknown = typeof window === 'undefined' ? undefined : window): Bridge | null {
  if (typeof win !== 'object' || win === null) return null
  const candidate = (win as Record<string, unknown>)[BRIDGE_GLOBAL]
  return looksLikeBridge(candidate) ? candidate : null
}

/** True when the bridge global exists in `win` at all (even a broken one). */
export function hasBridgeGlobal(win: unknown = typeof window === 'undefined' ? undefined : window): boolean {
  if (typeof win !== 'object' || win === null) return false
  const candidate = (win as Record<string, unknown>)[BRIDGE_GLOBAL]
  return candidate !== undefined && candidate !== null
}
