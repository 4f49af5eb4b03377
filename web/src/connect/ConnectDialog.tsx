// The assistant connection dialog: the access level, Claude Desktop's connection, and text to copy
// for Claude Code and for other MCP clients. Loaded lazily as the "connect" module.
import './connect.css'
import { useEffect, useId, useRef, useState, type RefObject } from 'react'
import { useStore } from 'zustand'
import type { Backend, ClaudeStatus } from '../backend'
import { ModalFrame, SegmentedControl } from '../components'
import { activityStore, backend as pageBackend } from '../data'
import type { ActivityStore } from '../data'
import { useLocale, useT } from '../i18n'
import {
  ACCESS_LEVELS,
  changeAccess,
  claudeCodeCommand,
  connectErrorText,
  copyText,
  createCopyMarker,
  desktopConfigSnippet,
  desktopStatusText,
  type AccessLevel,
  type CopyBox,
  type CopyMark,
} from './text'

type ConnectBackend = Pick<Backend, 'settingsGet' | 'settingsSet' | 'claudeStatus' | 'claudeInstallDesktop' | 'claudeRemoveDesktop'>

interface ConnectDialogProps {
  activity?: Pick<ActivityStore, 'store' | 'closeConnect'>
  backend?: ConnectBackend
  copy?: (text: string) => Promise<boolean>
}

const FOCUSABLE =
  'button:not([disabled]):not([tabindex="-1"]), a[href], input:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex^="-"])'

function focusedElement(): HTMLElement | null {
  const el = document.activeElement as HTMLElement | null
  return el && el !== document.body ? el : null
}

function CodeBox({
  box,
  text,
  mark,
  disabled,
  onCopy,
  pre,
}: {
  box: CopyBox
  text: string
  mark: CopyMark
  disabled: boolean
  onCopy(box: CopyBox, text: string): void
  pre?: boolean
}) {
  const t = useT()
  const Text = pre ? 'pre' : 'code'
  return (
    <div className="qy-connect__codebox" data-box={box}>
      <Text className="qy-connect__code">{text}</Text>
      <button type="button" className="vn-btn vn-btn--sm" disabled={disabled} onClick={() => onCopy(box, text)}>
        {mark === box ? t('connect.copied') : t('connect.copy')}
      </button>
    </div>
  )
}

interface BodyProps {
  open: boolean
  backend: ConnectBackend
  close(): void
  copy: (text: string) => Promise<boolean>
  primary: RefObject<HTMLButtonElement | null>
}

function ConnectBody({ open, backend, close, copy, primary }: BodyProps) {
  const t = useT()
  const locale = useLocale()
  const [level, setLevel] = useState<AccessLevel | null>(null)
  const [status, setStatus] = useState<ClaudeStatus | null>(null)
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [changed, setChanged] = useState(false)
  const [mark, setMark] = useState<CopyMark>(null)
  // Answers count only while this showing is open (the body stays a moment longer while it leaves).
  const alive = useRef(true)
  const isOpen = useRef(open)
  isOpen.current = open
  const taking = () => alive.current && isOpen.current
  const [marker] = useState(() => createCopyMarker((m) => alive.current && setMark(m)))
  const accessLabel = useId()

  useEffect(() => {
    alive.current = true
    backend.settingsGet().then(
      (s) => taking() && setLevel(s.agentAccess),
      () => {},
    )
    backend.claudeStatus().then(
      (s) => taking() && setStatus(s),
      () => {},
    )
    return () => {
      alive.current = false
      marker.dispose()
    }
  }, [backend, marker])

  const chooseLevel = (next: AccessLevel) => {
    void changeAccess(next, level, (patch) => backend.settingsSet(patch), setLevel, taking)
  }

  const toggleDesktop = async () => {
    if (!status || busy) return
    setError(null)
    setBusy(true)
    try {
      const answer = status.desktopConnected ? await backend.claudeRemoveDesktop() : await backend.claudeInstallDesktop()
      if (!taking()) return
      setStatus(answer)
      setChanged(true)
    } catch (err) {
      if (taking()) setError(connectErrorText(err, locale))
    } finally {
      if (alive.current) setBusy(false)
    }
  }

  const onCopy = (box: CopyBox, text: string) => {
    // copyText runs its fallback at once when there is no clipboard interface: still inside the click.
    void copy(text).then(
      (ok) => marker.copied(box, ok),
      () => marker.copied(box, false),
    )
  }

  return (
    <>
      <section className="qy-connect__section" aria-labelledby={accessLabel}>
        <h3 id={accessLabel} className="vn-label">
          {t('connect.access')}
        </h3>
        <SegmentedControl
          value={level as AccessLevel}
          options={ACCESS_LEVELS.map((l) => ({ value: l.value, label: t(l.label) }))}
          onChange={chooseLevel}
          labelledBy={accessLabel}
        />
      </section>

      <section className="qy-connect__section">
        <h3 className="vn-label">{t('connect.desktop')}</h3>
        {status ? (
          <div className="qy-connect__row">
            <span className="qy-connect__status">{desktopStatusText(status, changed, locale)}</span>
            {status.desktopAppFound ? (
              <button type="button" className="vn-btn vn-btn--sm" disabled={busy} onClick={() => void toggleDesktop()}>
                {status.desktopConnected ? t('connect.desktopRemove') : t('connect.desktopAdd')}
              </button>
            ) : null}
          </div>
        ) : null}
        {error ? (
          <p className="qy-connect__error" role="alert">
            {error}
          </p>
        ) : null}
      </section>

      <section className="qy-connect__section">
        <h3 className="vn-label">{t('connect.code')}</h3>
        <CodeBox box="code" text={status ? claudeCodeCommand(status) : ''} mark={mark} disabled={!status} onCopy={onCopy} />
      </section>

      <section className="qy-connect__section">
        <h3 className="vn-label">{t('connect.other')}</h3>
        <p className="vn-dialog__text">{t('connect.otherHint')}</p>
        <CodeBox box="json" text={status ? desktopConfigSnippet(status) : ''} mark={mark} disabled={!status} onCopy={onCopy} pre />
      </section>

      <div className="qy-connect__notes">
        {mark?.endsWith(':failed') ? (
          <p className="qy-connect__error" role="alert">
            {t('connect.copyFailed')}
          </p>
        ) : null}
        {status?.isDebugBuild ? <p className="vn-dialog__text">{t('connect.debug')}</p> : null}
        {status && !status.mcpExists ? <p className="vn-dialog__text">{t('connect.mcpMissing')}</p> : null}
        <p className="vn-dialog__text">{t('connect.privacy')}</p>
      </div>

      <div className="vn-dialog__actions qy-connect__actions">
        <button ref={primary} type="button" className="vn-btn vn-btn--sm vn-btn--solid" onClick={close}>
          {t('connect.done')}
        </button>
      </div>
    </>
  )
}

/** Shown while the activity store's `connectOpen` holds; closing asks the store to close it. */
export function ConnectDialog({ activity = activityStore, backend = pageBackend, copy = copyText }: ConnectDialogProps) {
  const t = useT()
  const open = useStore(activity.store, (s) => s.connectOpen)
  const titleId = useId()
  const primary = useRef<HTMLButtonElement>(null)
  const cameFrom = useRef<HTMLElement | null>(null)
  const wasOpen = useRef(false)
  // Remembered while rendering the opening, before anything inside the dialog takes the focus.
  if (open && !wasOpen.current) cameFrom.current = typeof document === 'undefined' ? null : focusedElement()

  useEffect(() => {
    if (open && !wasOpen.current) {
      const box = primary.current?.closest<HTMLElement>('[role="dialog"]')
      const first = box?.querySelector<HTMLElement>(FOCUSABLE)
      ;(first ?? box)?.focus({ preventScroll: true })
    } else if (!open && wasOpen.current) {
      const target = cameFrom.current
      cameFrom.current = null
      if (target?.isConnected) target.focus({ preventScroll: true })
    }
    wasOpen.current = open
  }, [open])

  const close = () => activity.closeConnect()
  return (
    <ModalFrame open={open} onClose={close} labelledBy={titleId} wide className="qy-connect" primary={primary}>
      <h2 id={titleId} className="vn-dialog__title">
        {t('connect.title')}
      </h2>
      <ConnectBody open={open} backend={backend} close={close} copy={copy} primary={primary} />
    </ModalFrame>
  )
}
