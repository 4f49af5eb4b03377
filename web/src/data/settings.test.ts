// The language setting against the page address, as the settings store applies it, with a real
// locale store behind it: what is checked is the language in use.
import { describe, expect, it } from 'vitest'
import type { LocaleSetting, Settings } from '../backend'
import { createLocaleStore, initialLocale, langParamLocale, systemLocale } from '../i18n'
import { createSettingsStore } from './settings'
import { fakeTexts } from './testkit'

/** The settings store of a page opened at `address`, its mirror holding `mirrored`, and the page's language. */
function pageAt(address: string, mirrored: LocaleSetting) {
  const params = new URLSearchParams(address)
  const store = createLocaleStore(initialLocale(params, mirrored))
  const settings = createSettingsStore({
    mirror: { theme: 'system', locale: mirrored, weekStart: 1, reducedMotion: 'system', legacy: false },
    writeMirror: () => {},
    setLocale: (locale) => store.getState().setLocale(locale),
    systemLocale,
    languageOverride: langParamLocale(params) !== null,
    setReducedMotionOverride: () => {},
    notify: () => {},
    texts: fakeTexts,
  })
  return { store, settings }
}

/** A database holding `record`; saves merge into it and answer the whole record. */
function database(record: Partial<Settings>) {
  let stored = { ...record }
  return {
    settingsGet: async () => stored as Settings,
    settingsSet: async (patch: Partial<Settings>) => (stored = { ...stored, ...patch }) as Settings,
  }
}

describe('the language setting', () => {
  it('keeps the address language against loaded settings until the user chooses one', async () => {
    const { store, settings } = pageAt('lang=zh', 'en')
    const db = database({ locale: 'en' })
    await settings.loadSettings(db) // settings read from the database
    expect(store.getState().locale).toBe('zh-Hans')
    expect(settings.languageOverride()).toBe(true)
    await settings.saveSettings(db, { locale: 'system' }) // the user picks Auto in the settings page
    expect(store.getState().locale).toBe(systemLocale())
    settings.apply({ locale: 'zh-Hans' })
    expect(store.getState().locale).toBe('zh-Hans')
    expect(settings.languageOverride()).toBe(false)
  })

  it('lifts the address language when the user chooses the language the database already holds', async () => {
    const { store, settings } = pageAt('lang=zh', 'en')
    const db = database({ locale: 'en' })
    await settings.loadSettings(db)
    await settings.saveSettings(db, { locale: 'en' }) // the user picks English in the settings page
    expect(store.getState().locale).toBe('en')
  })

  it('follows the settings without an address language', () => {
    const { store, settings } = pageAt('', 'en')
    settings.apply({ locale: 'zh-Hans' })
    expect(store.getState().locale).toBe('zh-Hans')
    settings.apply({ locale: 'system' })
    expect(store.getState().locale).toBe(systemLocale())
  })
})
