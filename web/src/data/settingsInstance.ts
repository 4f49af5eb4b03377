// The page's settings store: created at load from the local mirror, before any backend answer.
import { useStore } from 'zustand'
import { langParamLocale, localeStore, systemLocale } from '../i18n'
import { readSettingsMirror, setReducedMotionOverride, writeSettingsMirror } from '../prefs'
import { notify } from '../stores'
import { pageTexts } from './pageTexts'
import { createSettingsStore, type SettingsState } from './settings'

export const settings = createSettingsStore({
  mirror: readSettingsMirror(),
  writeMirror: (s) => writeSettingsMirror(s),
  setLocale: (locale) => localeStore.getState().setLocale(locale),
  systemLocale,
  languageOverride: langParamLocale() !== null,
  setReducedMotionOverride,
  notify,
  texts: pageTexts,
})

export const settingsStore = settings.store

export function useSettings<T>(selector: (state: SettingsState) => T): T {
  return useStore(settingsStore, selector)
}
