// The settings store (the page's copy of the core's settings plus the local motion choice, mirrored
// in local storage for the first frame), settings saves, and the backup and export actions.
import { createStore, type StoreApi } from 'zustand/vanilla'
import type { Backend, LocaleSetting, Settings, SettingsPatch, Theme, WeekStart } from '../backend'
import type { Locale } from '../i18n'
import type { MirrorRead, MirrorSettings, ReducedMotionSetting } from '../prefs'
import type { Notify, Texts } from './texts'

interface PageSettings {
  theme: Theme
  locale: LocaleSetting
  weekStart: WeekStart
  reducedMotion: ReducedMotionSetting
  checkUpdates: boolean
  updateCheckedAt: number | null
}
type PagePatch = Partial<PageSettings>

export interface SettingsState {
  settings: PageSettings
  apply(patch: PagePatch): void
  setTheme(theme: Theme): void
  setWeekStart(n: WeekStart): void
}

/** The keys the page takes from the core's settings record. */
export function pickSettings(core: Partial<Settings>): PagePatch {
  const out: PagePatch = {}
  if (core.theme) out.theme = core.theme
  if (core.locale) out.locale = core.locale
  if (core.weekStart === 1 || core.weekStart === 7) out.weekStart = core.weekStart
  if (typeof core.checkUpdates === 'boolean') out.checkUpdates = core.checkUpdates
  if ('updateCheckedAt' in core) out.updateCheckedAt = core.updateCheckedAt ?? null
  return out
}

const motionOverride = (v: ReducedMotionSetting): boolean | null => (v === 'system' ? null : v === 'on')

/** Keys that a failed save puts back. */
const RESTORED = ['theme', 'locale', 'weekStart', 'checkUpdates'] as const

interface SettingsDeps {
  mirror: MirrorRead
  writeMirror(settings: MirrorSettings): void
  setLocale(locale: Locale): void
  systemLocale(): Locale
  /** The page address chose the language; stored changes do not switch it until the user saves one. */
  languageOverride: boolean
  setReducedMotionOverride(value: boolean | null): void
  notify: Notify
  texts: Pick<Texts, 't'>
}

export function createSettingsStore(deps: SettingsDeps) {
  let override = deps.languageOverride
  const { mirror } = deps
  /** Makes a language setting the language in use ("system": the browser's). */
  const switchLanguage = (setting: LocaleSetting) => deps.setLocale(setting === 'system' ? deps.systemLocale() : setting)
  const store: StoreApi<SettingsState> = createStore<SettingsState>()((set, get) => ({
    settings: {
      theme: mirror.theme,
      locale: mirror.locale,
      weekStart: mirror.weekStart,
      reducedMotion: mirror.reducedMotion,
      checkUpdates: true,
      updateCheckedAt: null,
    },
    apply(patch) {
      const old = get().settings
      const next = { ...old, ...patch }
      deps.writeMirror({ theme: next.theme, locale: next.locale, weekStart: next.weekStart, reducedMotion: next.reducedMotion })
      set({ settings: next })
      if (next.locale !== old.locale && !override) switchLanguage(next.locale)
      if (next.reducedMotion !== old.reducedMotion) deps.setReducedMotionOverride(motionOverride(next.reducedMotion))
    },
    setTheme: (theme) => get().apply({ theme }),
    setWeekStart: (weekStart) => get().apply({ weekStart }),
  }))
  deps.setReducedMotionOverride(motionOverride(mirror.reducedMotion))
  const apply = (patch: PagePatch) => store.getState().apply(patch)

  // Saves run one after another. Each key remembers the newest save that set it, so an older save's
  // answer or failure never undoes what a later save put there.
  let chain: Promise<unknown> = Promise.resolve()
  let seq = 0
  const owner = new Map<string, number>()

  const saveSettings = (backend: Pick<Backend, 'settingsSet'>, patch: SettingsPatch): Promise<boolean> => {
    if ('locale' in patch && override) {
      // The user's choice lifts the address's language, also a choice of the language stored.
      override = false
      switchLanguage(patch.locale!)
    }
    const mine = ++seq
    const before = store.getState().settings
    const remembered: PagePatch = {}
    for (const key of RESTORED) (remembered as Record<string, unknown>)[key] = before[key]
    for (const key of Object.keys(patch)) owner.set(key, mine)
    apply(patch as PagePatch)
    const stillMine = (obj: PagePatch): PagePatch => {
      const out: PagePatch = {}
      for (const [k, v] of Object.entries(obj)) if ((owner.get(k) ?? 0) <= mine) (out as Record<string, unknown>)[k] = v
      return out
    }
    const run = async () => {
      try {
        const result = await backend.settingsSet(patch)
        apply(stillMine(pickSettings(result)))
        return true
      } catch (err) {
        console.error('[settings] settingsSet failed', err)
        const back: PagePatch = {}
        for (const key of RESTORED) if (owner.get(key) === mine) (back as Record<string, unknown>)[key] = remembered[key]
        apply(back)
        deps.notify({ message: deps.texts.t('settings.saveFailed') })
        return false
      } finally {
        for (const key of Object.keys(patch)) if (owner.get(key) === mine) owner.delete(key)
      }
    }
    const result = chain.then(run, run)
    chain = result
    return result
  }

  const loadSettings = async (backend: Pick<Backend, 'settingsGet' | 'settingsSet'>): Promise<Settings | undefined> => {
    try {
      let settings = await backend.settingsGet()
      if (mirror.legacy && mirror.theme !== 'system' && settings.theme === 'system') {
        settings = await backend.settingsSet({ theme: mirror.theme })
      }
      apply(pickSettings(settings))
      return settings
    } catch (err) {
      console.error('[settings] settingsGet failed; using the mirrored settings', err)
      return undefined
    }
  }

  return {
    store,
    apply,
    saveSettings,
    loadSettings,
    setReducedMotion: (value: ReducedMotionSetting) => apply({ reducedMotion: value }),
    languageOverride: () => override,
  }
}

interface DataActionDeps {
  backend: Pick<Backend, 'backupNow' | 'exportMarkdownToFolder' | 'exportJsonToFile' | 'revealNotices' | 'revealPath'>
  notify: Notify
  texts: Pick<Texts, 't'>
  isDesktop: boolean
}

const lastComponent = (path: string) => path.split(/[/\\]/).pop() ?? path
const messageOf = (err: unknown) => {
  const m = (err as { message?: unknown } | null)?.message
  return typeof m === 'string' ? m : String(err)
}

export function createDataActions({ backend, notify, texts, isDesktop }: DataActionDeps) {
  const reveal = async (path: string) => {
    try {
      await backend.revealPath(path)
    } catch (err) {
      console.error('[data] reveal failed', err)
    }
  }
  const resultToast = (key: string, path: string) =>
    notify({
      message: texts.t(key, { name: lastComponent(path) }),
      ...(isDesktop ? { actions: [{ label: texts.t('settings.revealAction'), run: () => void reveal(path) }] } : {}),
    })
  const exporter = (run: () => Promise<string | null>) => async () => {
    try {
      const path = await run()
      if (path) resultToast('settings.exported', path)
      return path ?? undefined
    } catch (err) {
      notify({ message: texts.t('settings.exportFailed', { message: messageOf(err) }) })
      return undefined
    }
  }
  return {
    reveal,
    async backup() {
      try {
        const path = await backend.backupNow()
        resultToast('settings.backedUp', path)
        return path
      } catch (err) {
        notify({ message: texts.t('settings.backupFailed', { message: messageOf(err) }) })
        return undefined
      }
    },
    exportMarkdown: exporter(() => backend.exportMarkdownToFolder()),
    exportJson: exporter(() => backend.exportJsonToFile()),
    async revealNotices() {
      try {
        await backend.revealNotices()
      } catch (err) {
        console.error('[data] notices', err)
        notify({ message: texts.t('about.noticesFailed') })
      }
    },
  }
}
