// The settings page: appearance, the assistant's access and connection, backups and exports, and
// the program's version, updates, tutorial, licences and support. Loaded lazily as the "settings"
// module; it works through the settings store, the data actions and the notice stores.
import './settings.css'
import { useEffect, useId, useState, useSyncExternalStore, type ReactNode } from 'react'
import { useStore } from 'zustand'
import { FALLBACK_VERSION, runAction } from '../actions'
import type { AgentAccess, Backend, ClaudeStatus, LocaleSetting, Theme, WeekStart } from '../backend'
import { Reveal, SegmentedControl, type SegmentedOption } from '../components'
import { activityStore, backend as pageBackend, dataActions, saveSettings, setReducedMotion, settingsStore } from '../data'
import { useT, type CatalogKey } from '../i18n'
import { checkForUpdates, openSupportPage, supportNoticeShown, supportStore, updateStore, type UpdatePhase } from '../notices'
import { onboardingStore } from '../onboarding'
import type { ReducedMotionSetting } from '../prefs'

const NBSP = '\u00a0'

const ACCESS_TEXT: Record<AgentAccess, CatalogKey> = {
  off: 'connect.accessOff',
  read: 'connect.accessRead',
  write: 'connect.accessWrite',
}

// ---- the program's version: asked once per page; after a failure the built-in one is shown and
// the next showing of the page asks again ----
let version: string | null = null
let failed = false
let asking = false
const versionListeners = new Set<() => void>()
const shownVersion = () => version ?? (failed ? FALLBACK_VERSION : null)
function askVersion(backend: Pick<Backend, 'appInfo'>): void {
  if (version !== null || asking) return
  asking = true
  backend
    .appInfo()
    .then(
      (info) => {
        version = info.version
      },
      (err) => {
        console.error('[settings] appInfo failed', err)
        failed = true
      },
    )
    .finally(() => {
      asking = false
      for (const l of [...versionListeners]) l()
    })
}
function useAppVersion(backend: Pick<Backend, 'appInfo'>): string | null {
  useEffect(() => askVersion(backend), [backend])
  return useSyncExternalStore(
    (l) => {
      versionListeners.add(l)
      return () => void versionListeners.delete(l)
    },
    shownVersion,
    shownVersion,
  )
}

// ---- layout pieces ----
function Section({ index, heading, children }: { index: number; heading: string; children: ReactNode }) {
  const id = useId()
  return (
    <Reveal as="section" index={index} className="qy-settings__section" aria-labelledby={id}>
      <h2 id={id} className="vn-label qy-settings__heading">
        {heading}
      </h2>
      <div className="qy-settings__rows">{children}</div>
    </Reveal>
  )
}

interface RowProps {
  name: string
  hint?: string
  /** Name and hint can be selected (the version and licence lines). */
  selectable?: boolean
  children?: (nameId: string) => ReactNode
}

function Row({ name, hint, selectable, children }: RowProps) {
  const nameId = useId()
  return (
    <div className="qy-setrow" data-selectable={selectable ? '' : undefined}>
      <div className="qy-setrow__label">
        <span id={nameId} className="qy-setrow__name">
          {name}
        </span>
        {hint ? <span className="qy-setrow__hint">{hint}</span> : null}
      </div>
      {children ? <div className="qy-setrow__controls">{children(nameId)}</div> : null}
    </div>
  )
}

function Value({ text }: { text: string | null }) {
  return <span className="qy-setrow__value">{text ?? NBSP}</span>
}

function Choice<V extends string | number>({ nameId, value, options, onChange }: { nameId: string; value: V; options: readonly SegmentedOption<V>[]; onChange(v: V): void }) {
  return <SegmentedControl labelledBy={nameId} value={value} options={options} onChange={onChange} />
}

const STATUS_TEXTS: ReadonlyArray<{ key: CatalogKey; shows(phase: UpdatePhase): boolean }> = [
  { key: 'update.checking', shows: (p) => p === 'checking' },
  { key: 'update.upToDate', shows: (p) => p === 'upToDate' },
  { key: 'update.checkFailed', shows: (p) => p === 'checkFailed' },
  { key: 'update.newVersion', shows: (p) => p === 'available' || p === 'downloading' || p === 'downloadFailed' || p === 'installed' },
]

/** Four texts stacked in one place, only the phase's own visible, so the row keeps the widest one's width. */
function UpdateStatus() {
  const t = useT()
  const phase = useStore(updateStore, (s) => s.phase)
  const newVersion = useStore(updateStore, (s) => s.version)
  return (
    <span className="qy-settings__update" role="status">
      {STATUS_TEXTS.map(({ key, shows }) => {
        const on = shows(phase)
        return (
          <span key={key} className="qy-setrow__value" style={on ? undefined : { visibility: 'hidden' }} aria-hidden={on ? undefined : true}>
            {key === 'update.newVersion' ? t(key, { version: newVersion ?? '' }) : t(key)}
          </span>
        )
      })}
    </span>
  )
}

const NO_CHECK_IN: ReadonlySet<UpdatePhase> = new Set(['checking', 'downloading', 'installed'])

// ---- the page ----
interface SettingsViewProps {
  backend?: Backend
}

export function SettingsView({ backend = pageBackend }: SettingsViewProps) {
  const t = useT()
  const settings = useStore(settingsStore, (s) => s.settings)
  const updatesConfigured = useStore(updateStore, (s) => s.configured)
  const phase = useStore(updateStore, (s) => s.phase)
  const supportConfigured = useStore(supportStore, (s) => s.configured)
  // A notice card is showing: the page leaves room below its last rows.
  const updateCard = useStore(updateStore, (u) => u.configured && u.notice)
  const supportCard = useStore(supportStore, supportNoticeShown)
  const notice = updateCard || supportCard
  const connectOpen = useStore(activityStore.store, (s) => s.connectOpen)
  const appVersion = useAppVersion(backend)
  const [access, setAccess] = useState<AgentAccess | null>(null)
  const [claude, setClaude] = useState<ClaudeStatus | null>(null)

  // On mount and whenever the connection dialog has closed; never while it is open.
  useEffect(() => {
    if (connectOpen) return
    let live = true
    backend.settingsGet().then(
      (s) => live && setAccess(s.agentAccess),
      () => {},
    )
    backend.claudeStatus().then(
      (s) => live && setClaude(s),
      () => {},
    )
    return () => {
      live = false
    }
  }, [backend, connectOpen])

  const desktopText: CatalogKey | null = !claude
    ? null
    : !claude.desktopAppFound
      ? 'connect.desktopMissing'
      : claude.desktopConnected
        ? 'connect.desktopConnected'
        : 'connect.desktopNotConnected'

  const auto = t('settings.auto')
  const themes: SegmentedOption<Theme>[] = [
    { value: 'system', label: auto },
    { value: 'light', label: t('settings.themeLight') },
    { value: 'dark', label: t('settings.themeDark') },
  ]
  const languages: SegmentedOption<LocaleSetting>[] = [
    { value: 'system', label: auto },
    { value: 'en', label: t('settings.langEn'), lang: 'en' },
    { value: 'zh-Hans', label: t('settings.langZh'), lang: 'zh-Hans' },
  ]
  // "On" means animations on, so reduced motion off.
  const motions: SegmentedOption<ReducedMotionSetting>[] = [
    { value: 'system', label: auto },
    { value: 'off', label: t('settings.on') },
    { value: 'on', label: t('settings.off') },
  ]
  const weekStarts: SegmentedOption<WeekStart>[] = [
    { value: 1, label: t('settings.monday') },
    { value: 7, label: t('settings.sunday') },
  ]
  const openConnect = () => {
    if (!runAction('connect.open')) activityStore.openConnect()
  }

  return (
    <div className="qy-settings" data-qy-settings="" data-notice={notice ? '' : undefined}>
      <article className="qy-settings__content" aria-label={t('settings.title')}>
        <Reveal as="header" index={0} className="qy-settings__header">
          <h1 className="vn-label qy-settings__title">{t('settings.title')}</h1>
        </Reveal>
        <div className="qy-settings__groups">
          <Section index={1} heading={t('settings.appearance')}>
            <Row name={t('settings.theme')}>
              {(id) => <Choice nameId={id} value={settings.theme} options={themes} onChange={(theme) => void saveSettings({ theme })} />}
            </Row>
            <Row name={t('settings.language')}>
              {(id) => <Choice nameId={id} value={settings.locale} options={languages} onChange={(locale) => void saveSettings({ locale })} />}
            </Row>
            <Row name={t('settings.motion')}>
              {(id) => <Choice nameId={id} value={settings.reducedMotion} options={motions} onChange={setReducedMotion} />}
            </Row>
            <Row name={t('settings.weekStart')}>
              {(id) => <Choice nameId={id} value={settings.weekStart} options={weekStarts} onChange={(weekStart) => void saveSettings({ weekStart })} />}
            </Row>
          </Section>

          <Section index={2} heading={t('settings.agent')}>
            <Row name={t('settings.access')} hint={t('connect.privacy')}>
              {() => (
                <>
                  <Value text={access ? t(ACCESS_TEXT[access]) : null} />
                  <button type="button" className="vn-btn vn-btn--sm" onClick={openConnect}>
                    {t('settings.connect')}
                  </button>
                </>
              )}
            </Row>
            <Row name={t('connect.desktop')}>{() => <Value text={desktopText ? t(desktopText) : null} />}</Row>
          </Section>

          <Section index={3} heading={t('settings.data')}>
            <Row name={t('settings.backups')}>
              {() => (
                <button type="button" className="vn-btn vn-btn--sm" onClick={() => void dataActions.backup()}>
                  {t('settings.backup')}
                </button>
              )}
            </Row>
            <Row name={t('settings.export')}>
              {() => (
                <>
                  <button type="button" className="vn-btn vn-btn--sm" onClick={() => void dataActions.exportMarkdown()}>
                    {t('settings.exportMd')}
                  </button>
                  <button type="button" className="vn-btn vn-btn--sm" onClick={() => void dataActions.exportJson()}>
                    {t('settings.exportJson')}
                  </button>
                </>
              )}
            </Row>
          </Section>

          <Section index={4} heading={t('settings.about')}>
            <Row name={t('settings.version', { version: appVersion ?? '' })} hint={t('settings.tagline')} selectable>
              {updatesConfigured
                ? () => (
                    <>
                      <UpdateStatus />
                      <button type="button" className="vn-btn vn-btn--sm" disabled={NO_CHECK_IN.has(phase)} onClick={() => void checkForUpdates(backend, true)}>
                        {t('update.check')}
                      </button>
                    </>
                  )
                : undefined}
            </Row>
            {updatesConfigured ? (
              <Row name={t('update.auto')}>
                {() => (
                  <button
                    type="button"
                    role="switch"
                    className="vn-switch"
                    aria-label={t('update.auto')}
                    aria-checked={settings.checkUpdates}
                    onClick={() => void saveSettings({ checkUpdates: !settingsStore.getState().settings.checkUpdates })}
                  />
                )}
              </Row>
            ) : null}
            <Row name={t('settings.tutorial')}>
              {() => (
                <button type="button" className="vn-btn vn-btn--sm" onClick={() => onboardingStore.getState().show(true)}>
                  {t('settings.watchAgain')}
                </button>
              )}
            </Row>
            <Row name={t('settings.license')} hint={t('settings.licenseHint')} selectable>
              {() => (
                <button type="button" className="vn-btn vn-btn--sm" onClick={() => void dataActions.revealNotices()}>
                  {t('settings.notices')}
                </button>
              )}
            </Row>
            {supportConfigured ? (
              <Row name={t('support.row')}>
                {() => (
                  <button type="button" className="vn-btn vn-btn--sm" onClick={() => void openSupportPage(backend)}>
                    {t('support.support')}
                  </button>
                )}
              </Row>
            ) : null}
          </Section>
        </div>
      </article>
    </div>
  )
}
