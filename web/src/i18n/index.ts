// The page's languages: catalogs, lookup, the language in use and batch-label translation.
import { useCallback } from 'react'
import { useStore } from 'zustand'
import { createStore, type StoreApi } from 'zustand/vanilla'
import { urlParams } from '../backend'
import { readSettingsMirror } from '../prefs'
import { catalogs, type CatalogKey } from './catalogs'
import { localizeLabelIn } from './labels'
import type { Locale } from './types'

export { CATALOG_KEYS, type CatalogKey } from './catalogs'
export { type Locale } from './types'

export type TranslateParams = Readonly<Record<string, string | number | boolean | null | undefined>>

const PLACEHOLDER_RE = /\{([A-Za-z0-9_]+)\}/g

/** Placeholder names of a text, in order of appearance. */
export function placeholdersOf(text: string): string[] {
  return [...text.matchAll(PLACEHOLDER_RE)].map((m) => m[1])
}

/**
 * The text of `key` in `locale` (English when that catalog lacks it), with each {name} replaced
 * by params[name] when params has that member. Replacement runs once over the catalog text, so
 * a value that itself holds braces is never substituted again.
 */
export function translate(locale: Locale, key: CatalogKey, params?: TranslateParams): string {
  return translateWith(catalogs, locale, key, params)
}

/** `translate` over another set of catalogs (partial ones fall back to English, then to the key). */
export function translateWith(
  set: Readonly<Record<Locale, Readonly<Partial<Record<string, string>>>>>,
  locale: Locale,
  key: string,
  params?: TranslateParams,
): string {
  const text = set[locale]?.[key] ?? set.en[key] ?? key
  if (!params) return text
  return text.replace(PLACEHOLDER_RE, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) && params[name] !== undefined ? String(params[name]) : whole,
  )
}

/** "zh-Hans" for any tag starting with "zh" not followed by a letter or digit; else "en". */
export function normalizeLocale(tag: string | null | undefined): Locale {
  return typeof tag === 'string' && /^zh(?![A-Za-z0-9])/i.test(tag) ? 'zh-Hans' : 'en'
}

/** The browser engine's preferred language, as one of the page's languages. */
export function systemLocale(): Locale {
  return normalizeLocale(typeof navigator === 'undefined' ? undefined : navigator.language)
}

/** The language forced by the page address (`lang`), or null when the address names none. */
export function langParamLocale(params: URLSearchParams = urlParams): Locale | null {
  const value = params.get('lang')
  return value === null ? null : normalizeLocale(value)
}

/** The first language: the address's `lang`, else the mirrored setting ("system": the browser's). */
export function initialLocale(
  params: URLSearchParams = urlParams,
  mirrorLocale: 'system' | Locale = readSettingsMirror().locale,
): Locale {
  const fromAddress = langParamLocale(params)
  if (fromAddress) return fromAddress
  return mirrorLocale === 'system' ? systemLocale() : mirrorLocale
}

export function setDocumentLanguage(locale: Locale): void {
  if (typeof document !== 'undefined' && document.documentElement) document.documentElement.lang = locale
}

export interface LocaleState {
  locale: Locale
  setLocale(locale: Locale): void
}

export type LocaleStore = StoreApi<LocaleState>

export function createLocaleStore(initial: Locale): LocaleStore {
  return createStore<LocaleState>()((set, get) => ({
    locale: initial,
    setLocale(locale) {
      setDocumentLanguage(locale)
      if (get().locale !== locale) set({ locale })
    },
  }))
}

export const localeStore: LocaleStore = createLocaleStore(initialLocale())

/** The language in use now. */
export function currentLocale(): Locale {
  return localeStore.getState().locale
}

/** `translate` in the language in use at the time of the call. */
export function t(key: CatalogKey, params?: TranslateParams): string {
  return translate(currentLocale(), key, params)
}

export function useLocale(): Locale {
  return useStore(localeStore, (s) => s.locale)
}

/** For views: a translate function bound to the language, re-rendering when it changes. */
export function useT(): (key: CatalogKey, params?: TranslateParams) => string {
  const locale = useLocale()
  return useCallback((key, params) => translate(locale, key, params), [locale])
}

/** A batch label in `locale` (default: the language in use); labels that do not parse stay as written. */
export function localizeBatchLabel(label: string, locale: Locale = currentLocale()): string {
  return localizeLabelIn(label, locale)
}

/** True when `key` names a catalog text (for keys built at run time). */
export function isCatalogKey(key: string): key is CatalogKey {
  return Object.prototype.hasOwnProperty.call(catalogs.en, key)
}

export type LocaleSettingValue = 'system' | Locale

export interface LocaleSettingApplier {
  /**
   * Makes a locale setting the language in use ("system": the browser's). While the page address
   * forces a language (`lang`), settings read from the database leave it alone; the first choice
   * the user makes (`chosenByUser`) lifts that for good.
   */
  apply(setting: LocaleSettingValue, chosenByUser?: boolean): void
  /** The address still decides the language. */
  overridden(): boolean
}

export function createLocaleSettingApplier(store: LocaleStore, addressForcesLanguage: boolean): LocaleSettingApplier {
  let forced = addressForcesLanguage
  return {
    apply(setting, chosenByUser = false) {
      if (chosenByUser) forced = false
      if (forced) return
      store.getState().setLocale(setting === 'system' ? systemLocale() : setting)
    },
    overridden: () => forced,
  }
}

const localeSettingApplier = createLocaleSettingApplier(localeStore, langParamLocale() !== null)

/** See LocaleSettingApplier.apply; the settings store calls this on load and on every change. */
export function applyLocaleSetting(setting: LocaleSettingValue, chosenByUser = false): void {
  localeSettingApplier.apply(setting, chosenByUser)
}

/** True while the page address's `lang` still decides the language. */
export function localeForcedByAddress(): boolean {
  return localeSettingApplier.overridden()
}
