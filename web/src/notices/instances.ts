// The update and support notices' services, built once at load and bound to the page's settings
// and toast.
import { pickSettings, settings, settingsStore } from '../data'
import { t } from '../i18n'
import { notify } from '../stores'
import { createSupport } from './support'
import { createUpdates } from './updates'

const updates = createUpdates({
  settings: () => settingsStore.getState().settings,
  applySettings: (record) => settings.apply(pickSettings(record)),
})
export const updateStore = updates.store

const support = createSupport({
  updates: updateStore,
  openFailed: () => notify({ message: t('support.openFailed') }),
})
export const supportStore = support.store

export const startUpdates = updates.startUpdates
export const checkForUpdates = updates.checkForUpdates
export const installUpdate = updates.installUpdate
export const hideUpdateNotice = updates.hideUpdateNotice
export const reopenAfterUpdate = updates.reopenAfterUpdate

export const watchSupport = support.watchSupport
export const openSupportPage = support.openSupportPage
export const dismissSupport = support.dismissSupport
export const supportAndDismiss = support.supportAndDismiss
