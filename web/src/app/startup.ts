// The start-up chain of the page: the support watcher (with a signal that the update check has
// finished), the settings, the update facility, and the introduction dialog when it is due.
import type { Settings } from '../backend'

export interface StartupDeps {
  loadSettings(): Promise<Settings | undefined>
  /** Starts the support watcher; answers its stop function. */
  watchSupport?(updateFinished: Promise<void>): () => void
  /** Starts the update facility (the automatic check when it is due). */
  startUpdates?(settings: Settings): Promise<unknown>
  shouldShowOnboarding?(settings: Settings): boolean
  showOnboarding(): void
  /** True while something the introduction must not cover is open (palette, connection dialog, the introduction itself). */
  blocked(): boolean
  /** Calls the listener at every change of the stores that `blocked` reads; answers the unsubscribe. */
  subscribeBlockers(listener: () => void): () => void
  nextFrame(fn: () => void): () => void
}

/** Runs the chain; answers the function that stops all of it (the watcher, a pending retry). */
export function runStartupChain(deps: StartupDeps): () => void {
  let stopped = false
  let shown = false
  let raise: () => void = () => {}
  const updateFinished = new Promise<void>((resolve) => {
    raise = () => resolve()
  })
  let stopSupport: (() => void) | undefined
  try {
    stopSupport = deps.watchSupport?.(updateFinished)
  } catch (err) {
    console.error('[startup] the support watcher failed to start', err)
  }
  let cancelFrame: (() => void) | undefined
  let unsubscribe: (() => void) | undefined

  const attempt = () => {
    if (stopped || shown || deps.blocked()) return
    shown = true
    unsubscribe?.()
    unsubscribe = undefined
    deps.showOnboarding()
  }

  const offerOnboarding = () => {
    cancelFrame = deps.nextFrame(() => {
      cancelFrame = undefined
      attempt()
      if (!shown && !stopped) unsubscribe = deps.subscribeBlockers(attempt)
    })
  }

  void deps.loadSettings().then(
    (settings) => {
      if (stopped) return
      if (!settings) {
        raise()
        return
      }
      if (deps.startUpdates) {
        Promise.resolve()
          .then(() => deps.startUpdates!(settings))
          .catch((err) => console.error('[startup] the update facility failed', err))
          .finally(raise)
      } else raise()
      let due = false
      try {
        due = deps.shouldShowOnboarding?.(settings) ?? false
      } catch (err) {
        console.error('[startup] the onboarding check failed', err)
      }
      if (due) offerOnboarding()
    },
    (err) => {
      console.error('[startup] loading the settings failed', err)
      raise()
    },
  )

  return () => {
    stopped = true
    cancelFrame?.()
    unsubscribe?.()
    stopSupport?.()
  }
}
