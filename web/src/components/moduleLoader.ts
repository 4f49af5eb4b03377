// Lazily loaded script modules: one shared load, kept once it succeeded, tried again after a failure.
import { useSyncExternalStore } from 'react'

export interface ModuleLoader<M> {
  /** Starts the load once; every caller gets the same pending result. */
  load(): Promise<M>
  /** The module for a view: nothing until it has loaded, then a re-render with it. */
  use(): M | undefined
  /** The module, when loaded. */
  peek(): M | undefined
}

export function createModuleLoader<M>(name: string, load: () => Promise<M>): ModuleLoader<M> {
  let module: M | undefined
  let pending: Promise<M> | null = null
  const listeners = new Set<() => void>()
  const subscribe = (listener: () => void) => {
    listeners.add(listener)
    return () => void listeners.delete(listener)
  }
  const peek = () => module
  return {
    load() {
      if (module !== undefined) return Promise.resolve(module)
      if (pending) return pending
      const attempt: Promise<M> = Promise.resolve()
        .then(load)
        .then(
          (loaded) => {
            module = loaded
            pending = null
            for (const l of [...listeners]) l()
            return loaded
          },
          (err) => {
            console.error(`[${name}] loading the module failed`, err)
            if (pending === attempt) pending = null
            throw err
          },
        )
      pending = attempt
      return attempt
    },
    use() {
      return useSyncExternalStore(subscribe, peek, peek)
    },
    peek,
  }
}
