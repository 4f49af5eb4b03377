// Whether the introduction dialog is showing, and which showing it is. Showing and closing follow
// the introduction's flow: key and menu actions are blocked while it is open (Quit excepted), and
// closing a first showing stores that the user has seen it.
import { createStore, type StoreApi } from 'zustand/vanilla'
import { actionRegistry, type ActionRegistry } from '../actions'
import type { Backend } from '../backend'
import { closeOnboarding, showOnboarding, type OnboardingFields } from './flow'

interface OnboardingState extends OnboardingFields {
  show(replay: boolean): void
  /** Closes it; answers whether storing `onboarded` succeeded (true when nothing was stored). */
  close(backend: Pick<Backend, 'settingsSet'>): Promise<boolean>
}

type OnboardingStore = StoreApi<OnboardingState>

function createOnboardingStore(registry: ActionRegistry = actionRegistry): OnboardingStore {
  const store: OnboardingStore = createStore<OnboardingState>()(() => ({
    open: false,
    replay: false,
    run: 0,
    show: (replay) => showOnboarding(store, replay, registry),
    close: (backend) => closeOnboarding(store, backend, registry),
  }))
  return store
}

export const onboardingStore: OnboardingStore = createOnboardingStore()

