// One registry of named actions. Views register handlers while they are on screen; shortcuts, menu
// items and buttons run them by name.
import { useEffect, useLayoutEffect, useRef } from 'react'
import type { ActionName, ActionSource } from './names'

type ActionHandler = () => unknown

interface LastRun {
  name: ActionName | ''
  source: ActionSource
  at: number
}

/** A run from a second source (key after menu or menu after key) this soon after is the same press. */
const DUPLICATE_WINDOW_MS = 100

/** Names that still run while actions are blocked. */
const ALWAYS_ALLOWED: ReadonlySet<ActionName> = new Set<ActionName>(['app.quit'])

export interface ActionRegistry {
  /**
   * Makes `handler` the action's handler (replacing any earlier one). The answer removes it, but
   * only while the registry still holds this same handler: an older view's clean-up never removes
   * the handler a newer view put in its place.
   */
  registerAction(name: ActionName, handler: ActionHandler): () => void
  /**
   * Runs the action's handler (a failure, thrown or as a rejected promise, is logged). False when
   * none is registered. While blocked, key and menu runs of
   * anything but `app.quit` do nothing yet answer true (the key is consumed). One press that
   * arrives both as a key and as a menu accelerator within 100 ms runs once.
   */
  runAction(name: ActionName, source?: ActionSource): boolean
  hasAction(name: ActionName): boolean
  /** Blocks key and menu runs (the onboarding dialog sets it while it is open). */
  setActionsBlocked(blocked: boolean): void
  isBlocked(): boolean
  lastRun(): Readonly<LastRun>
  /** Called after every change of the registered set; answers the unsubscribe function. */
  subscribe(listener: () => void): () => void
}

function highResolutionNow(): number {
  return typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now()
}

export function createActionRegistry(now: () => number = highResolutionNow): ActionRegistry {
  const handlers = new Map<ActionName, ActionHandler>()
  const listeners = new Set<() => void>()
  let last: LastRun = { name: '', source: 'ui', at: Number.NEGATIVE_INFINITY }
  let blocked = false

  const changed = () => {
    for (const listener of [...listeners]) {
      try {
        listener()
      } catch (err) {
        console.error('[actions] listener failed', err)
      }
    }
  }

  return {
    registerAction(name, handler) {
      handlers.set(name, handler)
      changed()
      return () => {
        if (handlers.get(name) !== handler) return
        handlers.delete(name)
        changed()
      }
    },

    runAction(name, source = 'ui') {
      const handler = handlers.get(name)
      if (!handler) return false
      if (blocked && source !== 'ui' && !ALWAYS_ALLOWED.has(name)) return true
      const at = now()
      if (
        source !== 'ui' &&
        last.source !== 'ui' &&
        last.source !== source &&
        last.name === name &&
        at - last.at < DUPLICATE_WINDOW_MS
      ) {
        return true
      }
      last = { name, source, at }
      try {
        const result = handler()
        if (result && typeof (result as PromiseLike<unknown>).then === 'function') {
          ;(result as PromiseLike<unknown>).then(undefined, (err) => console.error(`[actions] ${name} failed`, err))
        }
      } catch (err) {
        console.error(`[actions] ${name} failed`, err)
      }
      return true
    },

    hasAction: (name) => handlers.has(name),

    setActionsBlocked(flag) {
      blocked = flag
    },
    isBlocked: () => blocked,
    lastRun: () => last,

    subscribe(listener) {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
  }
}

/** The page's registry; it lives as long as the page. */
export const actionRegistry: ActionRegistry = createActionRegistry()

export const runAction = (name: ActionName, source: ActionSource = 'ui') => actionRegistry.runAction(name, source)

/**
 * Registers `handler` under `name` while the calling component is mounted (and `enabled` holds).
 * The newest handler passed in is the one that runs, without registering again on every render.
 */
export function useAction(
  name: ActionName,
  handler: ActionHandler,
  enabled = true,
  registry: ActionRegistry = actionRegistry,
): void {
  const latest = useRef(handler)
  useLayoutEffect(() => {
    latest.current = handler
  })
  useEffect(() => {
    if (!enabled) return undefined
    return registry.registerAction(name, () => latest.current())
  }, [name, enabled, registry])
}
