// A component whose module is loaded apart from the page's entry: it draws nothing until the module
// is there (starting the load when it mounts), then the module's component with the same props.
import { createElement, useEffect, type ComponentType } from 'react'
import { createModuleLoader } from './moduleLoader'

export type LazyPart<P extends object> = ComponentType<P> & {
  /** Starts loading the module ahead of the first mount; one load however often it is called. */
  preload(): Promise<unknown>
}

export function lazyPart<M, P extends object>(name: string, load: () => Promise<M>, pick: (module: M) => ComponentType<P>): LazyPart<P> {
  const loader = createModuleLoader(name, load)
  function Part(props: P) {
    const module = loader.use()
    useEffect(() => {
      if (!loader.peek()) loader.load().catch(() => undefined)
    }, [])
    return module ? createElement(pick(module), props) : null
  }
  Part.displayName = `Lazy(${name})`
  Part.preload = () => loader.load()
  return Part
}

/** True for a part made by lazyPart. */
export function isLazyPart(value: unknown): value is LazyPart<object> {
  return typeof value === 'function' && typeof (value as Partial<LazyPart<object>>).preload === 'function'
}
