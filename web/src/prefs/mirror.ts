// A copy of the preferences the first frame needs (theme, language, week start, motion), kept in
// local storage and read synchronously at load, before the database answers.
import type { LocaleSetting, Theme, WeekStart } from '../backend'

export const SETTINGS_MIRROR_KEY = 'quillary:settings'

export type ReducedMotionSetting = 'system' | 'on' | 'off'

export interface MirrorSettings {
  theme: Theme
  locale: LocaleSetting
  weekStart: WeekStart
  reducedMotion: ReducedMotionSetting
}

export interface MirrorRead extends MirrorSettings {
  /** The stored object predates the locale member (an older version wrote it). */
  legacy: boolean
}

export const MIRROR_DEFAULTS: Readonly<MirrorSettings> = Object.freeze({
  theme: 'system',
  locale: 'system',
  weekStart: 1,
  reducedMotion: 'system',
})

/** The page's local storage, or undefined when there is none or it refuses access. */
function localStorageOrNone(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : (window.localStorage ?? undefined)
  } catch {
    return undefined
  }
}

export function readSettingsMirror(storage: Storage | undefined = localStorageOrNone()): MirrorRead {
  const defaults: MirrorRead = { ...MIRROR_DEFAULTS, legacy: false }
  if (!storage) return defaults
  let value: unknown
  try {
    value = JSON.parse(storage.getItem(SETTINGS_MIRROR_KEY) ?? 'null')
  } catch {
    return defaults
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return defaults
  const v = value as Record<string, unknown>
  return {
    theme: v.theme === 'light' || v.theme === 'dark' ? v.theme : 'system',
    locale: v.locale === 'en' || v.locale === 'zh-Hans' ? v.locale : 'system',
    weekStart: v.weekStart === 7 ? 7 : 1,
    reducedMotion: v.reducedMotion === 'on' || v.reducedMotion === 'off' ? v.reducedMotion : 'system',
    legacy: !Object.prototype.hasOwnProperty.call(v, 'locale'),
  }
}

/** Stores the four preferences; a storage that is missing, full or refusing is ignored. */
export function writeSettingsMirror(
  settings: MirrorSettings,
  storage: Storage | undefined = localStorageOrNone(),
): void {
  if (!storage) return
  try {
    const { theme, locale, weekStart, reducedMotion } = settings
    storage.setItem(SETTINGS_MIRROR_KEY, JSON.stringify({ theme, locale, weekStart, reducedMotion }))
  } catch {
    // Quota or access refused: the mirror is only a head start.
  }
}
