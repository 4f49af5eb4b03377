// Catalog lookup: the text of a key in a language, with its placeholders filled in.
import { catalogs, type CatalogKey } from './catalogs'
import type { Locale } from './types'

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

/** True when `key` names a catalog text (for keys built at run time). */
export function isCatalogKey(key: string): key is CatalogKey {
  return Object.prototype.hasOwnProperty.call(catalogs.en, key)
}
