// The language in use: the page's one locale store, created at load from the page address and the
// settings mirror, and the lookups that follow it.
import { useCallback } from 'react'
import { useStore } from 'zustand'
import type { CatalogKey } from './catalogs'
import { localizeLabelIn } from './labels'
import { createLocaleStore, initialLocale, type LocaleStore } from './locale'
import { translate, type TranslateParams } from './translate'
import type { Locale } from './types'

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
