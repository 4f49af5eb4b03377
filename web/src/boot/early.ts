// The first boot steps, run as soon as the entry module's first import is evaluated and before the
// backend is chosen, so that the first frame already has the language and theme of the local mirror.
import { localeStore, setDocumentLanguage } from '../i18n'
import { settingsStore } from '../data/settingsInstance'
import { installDropGuard } from './dropGuard'
import { syncTheme } from './theme'

setDocumentLanguage(localeStore.getState().locale)
syncTheme(settingsStore)
installDropGuard(window)
