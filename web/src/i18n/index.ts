// The page's languages: catalogs, lookup, the language in use and batch-label translation.
export { CATALOG_KEYS, type CatalogKey } from './catalogs'
export { createLocaleStore, initialLocale, langParamLocale, type LocaleStore, setDocumentLanguage, systemLocale } from './locale'
export { currentLocale, localeStore, localizeBatchLabel, t, useLocale, useT } from './localeInstance'
export { translate, type TranslateParams } from './translate'
export { type Locale } from './types'
