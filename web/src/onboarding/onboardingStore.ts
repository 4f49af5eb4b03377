// Whether the introduction dialog is showing, and which showing it is. While it shows, actions
// from keys and the menu are blocked (except Quit).
import { createStore, type StoreApi } from 'zustand/vanilla'
import { useStore } from 'zustand'
import { actionRegistry, type ActionRegistry } from '../actions/registry'
import type { Backend } from '../backend/types'

export interface OnboardingState {
  open: boolean
  /** The showing was asked for from the settings page ("Watch again"). */
  replay: boolean
  /** Counts the showings; the dialog is keyed by it, so each showing starts at its first page. */
  run: number
  show(replay: boolean): void
  /** Closes it; a first showing (not a replay) marks the user as onboarded. */
  close(backend: Pick<Backend, 'settingsSet'>): Promise<boolean> | undefined
}

export type OnboardingStore = StoreApi<OnboardingState>

/** Records in the settings that the introduction was seen; false when that failed. */
export async function markOnboarded(backend: Pick<Backend, 'settingsSet'>): Promise<boolean> {
  try {
    await backend.settingsSet({ onboarded: true })
    return true
  } catch (err) {
    console.error('[onboarding] settingsSet failed', err)
    return false
  }
}

export function createOnboardingStore(registry: ActionRegistry = actionRegistry): OnboardingStore {
  return createStore<OnboardingState>()((set, get) => ({
    open: false,
    replay: false,
    run: 0,
    show(replay) {
      registry.setActionsBlocked(true)
      set({ open: true, replay, run: get().run + 1 })
    },
    close(backend) {
      const s = get()
      if (!s.open) return undefined
      registry.setActionsBlocked(false)
      set({ open: false })
      return s.replay ? Promise.resolve(true) : markOnboarded(backend)
    },
  }))
}

export const onboardingStore: OnboardingStore = createOnboardingStore()

export function useOnboarding<T>(selector: (state: OnboardingState) => T): T {
  return useStore(onboardingStore, selector)
}
