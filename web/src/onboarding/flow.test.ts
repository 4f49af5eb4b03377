import { describe, expect, it, vi } from 'vitest'
import { createStore } from 'zustand/vanilla'
import { createActionRegistry } from '../actions'
import { CATALOG_KEYS } from '../i18n'
import {
  closeOnboarding,
  markOnboarded,
  ONBOARDING_PAGES,
  onboardingFoot,
  onboardingTexts,
  shouldShowOnboarding,
  showOnboarding,
  type OnboardingFields,
} from './flow'

describe('shouldShowOnboarding', () => {
  it.each([
    [true, '', false, true],
    [true, '', true, false],
    [true, '', undefined, true],
    [false, '', false, false],
    [false, '?onboarding=1', false, true],
    [false, '?onboarding=1', true, false],
    [false, '?onboarding=true', false, false],
  ] as const)('desktop %s, address %j, onboarded %s → %s', (isDesktop, search, onboarded, show) => {
    expect(shouldShowOnboarding({ onboarded }, { isDesktop, urlParams: new URLSearchParams(search) })).toBe(show)
  })
})

function setup(fail = false) {
  const store = createStore<OnboardingFields>()(() => ({ open: false, replay: false, run: 0 }))
  const registry = createActionRegistry()
  const quit = vi.fn()
  const palette = vi.fn()
  registry.registerAction('app.quit', quit)
  registry.registerAction('palette.toggle', palette)
  const backend = { settingsSet: vi.fn(async () => (fail ? Promise.reject(new Error('db')) : ({} as never))) }
  return { store, registry, quit, palette, backend }
}

describe('showing and closing', () => {
  it('blocks keys and menu but not Quit while open, and stores onboarded after a first showing', async () => {
    const s = setup()
    showOnboarding(s.store, false, s.registry)
    expect(s.store.getState()).toEqual({ open: true, replay: false, run: 1 })
    expect(s.registry.runAction('palette.toggle', 'key')).toBe(true)
    s.registry.runAction('palette.toggle', 'menu')
    s.registry.runAction('app.quit', 'menu')
    expect(s.palette).not.toHaveBeenCalled()
    expect(s.quit).toHaveBeenCalledTimes(1)

    expect(await closeOnboarding(s.store, s.backend, s.registry)).toBe(true)
    expect(s.backend.settingsSet).toHaveBeenCalledWith({ onboarded: true })
    s.registry.runAction('palette.toggle', 'key')
    expect(s.palette).toHaveBeenCalledTimes(1)
    // A second close (Escape racing a button) stores nothing more.
    await closeOnboarding(s.store, s.backend, s.registry)
    expect(s.backend.settingsSet).toHaveBeenCalledTimes(1)
  })

  it('a replay starts afresh and never writes onboarded', async () => {
    const s = setup()
    showOnboarding(s.store, false, s.registry)
    await closeOnboarding(s.store, s.backend, s.registry)
    showOnboarding(s.store, true, s.registry)
    expect(s.store.getState()).toEqual({ open: true, replay: true, run: 2 })
    await closeOnboarding(s.store, s.backend, s.registry)
    expect(s.backend.settingsSet).toHaveBeenCalledTimes(1)
    expect(s.registry.isBlocked()).toBe(false)
  })

  it('a failed store is only logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const s = setup(true)
    showOnboarding(s.store, false, s.registry)
    expect(await closeOnboarding(s.store, s.backend, s.registry)).toBe(false)
    expect(await markOnboarded(s.backend)).toBe(false)
    expect(error).toHaveBeenCalledWith('[onboarding] settingsSet failed', expect.any(Error))
    expect(s.store.getState().open).toBe(false)
    error.mockRestore()
  })
})

describe('pages', () => {
  it('have catalog texts and Skip/Continue, Back/Continue, Back/Start', () => {
    for (const page of ONBOARDING_PAGES) {
      const { title, text } = onboardingTexts(page)
      expect(CATALOG_KEYS).toContain(title)
      expect(CATALOG_KEYS).toContain(text)
    }
    expect(ONBOARDING_PAGES.map((_, i) => `${onboardingFoot(i).secondary.does}/${onboardingFoot(i).primary.does}`)).toEqual([
      'close/next',
      'back/next',
      'back/close',
    ])
    expect(onboardingFoot(2).primary.label).toBe('onboarding.start')
  })
})
