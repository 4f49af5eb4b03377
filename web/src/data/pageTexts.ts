// The page's language as the data layer uses it.
import { shortDateLabel } from '../calendar'
import { currentLocale, localizeBatchLabel, t, type CatalogKey } from '../i18n'
import type { Texts } from './texts'

export const pageTexts: Texts = {
  t: (key, params) => t(key as CatalogKey, params),
  batchLabel: (label) => localizeBatchLabel(label),
  shortDate: (date, today) => shortDateLabel(date, currentLocale(), today),
}
