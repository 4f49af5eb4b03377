// The Backend inside the desktop window: every method is one named command over the bridge.
import type { Bridge, BridgeEvent, Unlisten } from './bridge'
import { commandArgs, commandName } from './commands'
import { BackendError, toBackendError } from './errors'
import { IPC } from './codes'
import type { UpdateProgress } from './records'
import {
  DATA_METHODS,
  DESKTOP_METHODS,
  EVENT_DB_CHANGED,
  EVENT_UPDATE_PROGRESS,
  type Backend,
  type DataMethod,
  type DesktopMethod,
} from './types'

/** Invokes a command and turns any rejection into a BackendError. */
export async function invokeCommand(
  bridge: Bridge,
  command: string,
  payload?: Record<string, unknown>,
): Promise<unknown> {
  try {
    // `payload` undefined sends no payload at all (only "app_info" does that).
    return await (payload === undefined ? bridge.invoke(command) : bridge.invoke(command, payload))
  } catch (err) {
    throw toBackendError(err)
  }
}

/**
 * Listens to a bridge event. The answer unsubscribes at once, even while the bridge has not yet
 * confirmed the listener: a stop function that arrives later is called as soon as it arrives, and
 * nothing is delivered after unsubscribing. Calling it twice does no harm.
 */
export function subscribeBridgeEvent(
  bridge: Bridge,
  event: string,
  deliver: (event: BridgeEvent) => void,
): () => void {
  let closed = false
  let stop: Unlisten | null = null

  const stopQuietly = (fn: Unlisten) => {
    try {
      fn()
    } catch (err) {
      console.warn(`[data] could not remove the ${event} listener`, err)
    }
  }

  let pending: Promise<Unlisten>
  try {
    pending = Promise.resolve(
      bridge.listen(event, (e) => {
        if (!closed) deliver(e)
      }),
    )
  } catch (err) {
    pending = Promise.reject(err)
  }
  pending.then(
    (fn) => {
      if (typeof fn !== 'function') return
      if (closed) stopQuietly(fn)
      else stop = fn
    },
    (err) => console.warn(`[data] could not listen to ${event}`, err),
  )

  return () => {
    if (closed) return
    closed = true
    if (stop) {
      const fn = stop
      stop = null
      stopQuietly(fn)
    }
  }
}

/** The payload of a desktop method: {path} for revealPath, otherwise an empty object. */
function desktopPayload(method: DesktopMethod, params: unknown[]): Record<string, unknown> {
  return method === 'revealPath' ? { path: params[0] } : {}
}

export function createDesktopBackend(bridge: Bridge): Backend {
  const backend: Record<string, unknown> = {}

  for (const method of DATA_METHODS) {
    const command = commandName(method)
    backend[method] = (...params: unknown[]) => {
      const args = (commandArgs as (m: DataMethod, ...p: unknown[]) => Record<string, unknown>)(method, ...params)
      return method === 'appInfo' ? invokeCommand(bridge, command) : invokeCommand(bridge, command, { args })
    }
  }
  for (const method of DESKTOP_METHODS) {
    const command = commandName(method)
    backend[method] = (...params: unknown[]) => invokeCommand(bridge, command, desktopPayload(method, params))
  }

  backend.onUpdateProgress = (callback: (progress: UpdateProgress) => void) =>
    subscribeBridgeEvent(bridge, EVENT_UPDATE_PROGRESS, (e) => {
      if (e?.payload === undefined || e.payload === null) return
      callback(e.payload as UpdateProgress)
    })
  backend.onExternalChange = (callback: () => void) =>
    subscribeBridgeEvent(bridge, EVENT_DB_CHANGED, () => callback())

  return backend as unknown as Backend
}

/**
 * A Backend that fails every call with code "ipc" and the given message: used when the page runs
 * inside the desktop program but cannot reach it, so that nothing pretends to save.
 */
export function createUnavailableBackend(message: string): Backend {
  const backend: Record<string, unknown> = {}
  for (const method of [...DATA_METHODS, ...DESKTOP_METHODS]) {
    backend[method] = () => Promise.reject(new BackendError(IPC, message))
  }
  backend.onUpdateProgress = () => () => {}
  backend.onExternalChange = () => () => {}
  return backend as unknown as Backend
}
