// When the introduction shows, and what opening and closing it does: while it is open, key and
// menu runs of actions are blocked (Quit excepted); every way out of a first showing stores
// `onboarded`, a replay never does.
import type { StoreApi } from 'zustand/vanilla'
import type { Backend, Settings } from '../backend'
import type { CatalogKey } from '../i18n'
import { actionRegistry, type ActionRegistry } from '../actions'

export const ONBOARDING_PAGES = ['day', 'add', 'agent'] as const
export type OnboardingPage = (typeof ONBOARDING_PAGES)[number]

/** In a plain browser only with `?onboarding=1`; and only for a user not yet onboarded. */
export function shouldShowOnboarding(
  settings: Pick<Settings, 'onboarded'> | Partial<Pick<Settings, 'onboarded'>>,
  env: { isDesktop: boolean; urlParams: URLSearchParams },
): boolean {
  if (!env.isDesktop && env.urlParams.get('onboarding') !== '1') return false
  return settings.onboarded !== true
}

/** Stores `onboarded`; false (logged) when that fails, so the introduction returns next start. */
export async function markOnboarded(backend: Pick<Backend, 'settingsSet'>): Promise<boolean> {
  try {
    await backend.settingsSet({ onboarded: true })
    return true
  } catch (err) {
    console.error('[onboarding] settingsSet failed', err)
    return false
  }
}

/** The members of the onboarding store that showing and closing change. */
export interface OnboardingFields {
  open: boolean
  /** This showing was asked for from the settings page. */
  replay: boolean
  /** Counts the showings: each starts afresh on its first page. */
  run: number
}

/** Blocks key and menu actions, then opens the introduction on its first page. */
export function showOnboarding(
  store: StoreApi<OnboardingFields>,
  replay: boolean,
  registry: ActionRegistry = actionRegistry,
): void {
  registry.setActionsBlocked(true)
  store.setState((s) => ({ open: true, replay, run: s.run + 1 }))
}

/**
 * Closes it (when open) and lifts the block; after a first showing stores `onboarded`. Answers
 * whether that store succeeded (true when nothing had to be stored).
 */
export async function closeOnboarding(
  store: StoreApi<OnboardingFields>,
  backend: Pick<Backend, 'settingsSet'>,
  registry: ActionRegistry = actionRegistry,
): Promise<boolean> {
  const s = store.getState()
  if (!s.open) return true
  registry.setActionsBlocked(false)
  store.setState({ open: false })
  return s.replay ? true : markOnboarded(backend)
}

export function onboardingTexts(page: OnboardingPage): { title: CatalogKey; text: CatalogKey } {
  return { title: `onboarding.${page}.title` as CatalogKey, text: `onboarding.${page}.text` as CatalogKey }
}

/** The foot's two buttons on a page: Skip or Back, and Continue or Start (which closes). */
export function onboardingFoot(index: number): {
  secondary: { label: CatalogKey; does: 'close' | 'back' }
  primary: { label: CatalogKey; does: 'close' | 'next' }
} {
  const last = index >= ONBOARDING_PAGES.length - 1
  return {
    secondary: index <= 0 ? { label: 'onboarding.skip', does: 'close' } : { label: 'nav.back', does: 'back' },
    primary: last ? { label: 'onboarding.start', does: 'close' } : { label: 'onboarding.continue', does: 'next' },
  }
}
