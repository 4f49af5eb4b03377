// Which language the page speaks: a language tag's, the browser's and the page address's, the
// first one, and the store that holds the language in use.
import { createStore, type StoreApi } from 'zustand/vanilla'
import { urlParams } from '../backend'
import { readSettingsMirror } from '../prefs'
import type { Locale } from './types'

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

interface LocaleState {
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
