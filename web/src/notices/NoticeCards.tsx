// The two notice cards at the bottom right of the main column: the update notice (download with
// progress, then reopen) and the support prompt.
import './notices.css'
import { useRef, type ReactNode } from 'react'
import { useStore } from 'zustand'
import { AnimatePresence, motion } from 'motion/react'
import { X } from 'lucide-react'
import { relaunchApp } from '../actions'
import type { Backend } from '../backend'
import { blurIn, ICON, IconButton } from '../components'
import { backend as pageBackend } from '../data'
import { useT } from '../i18n'
import { useReducedMotion } from '../prefs'
import { useFrameSlice, useNoticeFrame } from './noticeFrame'
import { supportNoticeShown } from './support'
import { progressDisplay, progressFraction } from './updates'
import {
  dismissSupport,
  hideUpdateNotice,
  installUpdate,
  reopenAfterUpdate,
  supportAndDismiss,
  supportStore,
  updateStore,
} from './instances'

interface UpdateNoticeProps {
  backend?: Backend
  /** Saves pending notes and starts the program again. */
  relaunch?: () => Promise<unknown>
}

/** The download bar and its percentage; repaints at most once a frame however fast progress comes. */
function DownloadProgress() {
  const t = useT()
  const progress = useFrameSlice(updateStore, (s) => s.progress)
  const { percent, value } = progressDisplay(progressFraction(progress))
  return (
    <span className="qy-update__progress">
      <span
        className="qy-update__bar"
        role="progressbar"
        aria-label={t('update.downloading')}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={value ?? undefined}
      >
        <span className="qy-update__fill" style={{ transform: `scaleX(${(value ?? 0) / 100})` }} />
      </span>
      <span className="qy-update__percent">{percent}</span>
    </span>
  )
}

function UpdateCard({ backend, relaunch }: Required<UpdateNoticeProps>) {
  const t = useT()
  const reduced = useReducedMotion()
  const phase = useStore(updateStore, (s) => s.phase)
  const version = useStore(updateStore, (s) => s.version)
  const reopenFailed = useStore(updateStore, (s) => s.reopenFailed)
  const action = useRef<HTMLButtonElement>(null)
  const downloading = phase === 'downloading'
  const { close, frameProps } = useNoticeFrame({
    onClose: hideUpdateNotice,
    onReturn: () => {
      if (updateStore.getState().phase !== 'downloading') action.current?.click()
    },
  })
  const installed = phase === 'installed'
  let status: ReactNode = null
  if (downloading) status = <DownloadProgress />
  else if (phase === 'downloadFailed') status = t('update.downloadFailed')
  else if (installed && reopenFailed) status = t('update.reopenFailed')
  return (
    <motion.section
      {...frameProps}
      className="vn-update qy-notice"
      role="region"
      aria-label={t('update.region')}
      data-phase={phase}
      {...blurIn(reduced, { blurOut: true })}
    >
      <div className="vn-update__head">
        <h2 className="vn-update__title">{t('update.newVersion', { version: version ?? '' })}</h2>
        <IconButton bare label={t('update.dismiss')} onClick={close}>
          <X {...ICON} />
        </IconButton>
      </div>
      <p className="vn-update__text qy-notice__status" role="status">
        {status}
      </p>
      <div className="vn-update__actions">
        <button
          ref={action}
          type="button"
          className="vn-btn vn-btn--sm vn-btn--solid"
          style={downloading ? { visibility: 'hidden' } : undefined}
          aria-hidden={downloading || undefined}
          tabIndex={downloading ? -1 : undefined}
          onClick={() => {
            if (updateStore.getState().phase === 'installed') void reopenAfterUpdate(relaunch)
            else void installUpdate(backend)
          }}
        >
          {installed ? t('update.reopen') : t('update.install')}
        </button>
      </div>
    </motion.section>
  )
}

/** Shown while updates are configured and the notice is on. */
export function UpdateNotice({ backend = pageBackend, relaunch = relaunchApp }: UpdateNoticeProps) {
  const shown = useStore(updateStore, (s) => s.configured && s.notice)
  return <AnimatePresence>{shown ? <UpdateCard key="update" backend={backend} relaunch={relaunch} /> : null}</AnimatePresence>
}

function SupportCard({ backend }: { backend: Backend }) {
  const t = useT()
  const reduced = useReducedMotion()
  const action = useRef<HTMLButtonElement>(null)
  const { close, leave, frameProps } = useNoticeFrame({
    onClose: () => void dismissSupport(backend),
    onReturn: () => action.current?.click(),
  })
  return (
    <motion.section
      {...frameProps}
      className="vn-notice qy-notice"
      role="region"
      aria-label={t('support.title')}
      {...blurIn(reduced, { blurOut: true })}
    >
      <div className="vn-notice__head">
        <h2 className="vn-notice__title">{t('support.title')}</h2>
        <IconButton bare label={t('support.close')} onClick={close}>
          <X {...ICON} />
        </IconButton>
      </div>
      <p className="vn-notice__text qy-notice__status">{t('support.text')}</p>
      <div className="vn-notice__actions">
        <button ref={action} type="button" className="vn-btn vn-btn--sm vn-btn--solid" onClick={() => leave(() => void supportAndDismiss(backend))}>
          {t('support.support')}
        </button>
      </div>
    </motion.section>
  )
}

/** Shown once per start at most: when due at the start, after the update check, never after an update notice. */
export function SupportNotice({ backend = pageBackend }: { backend?: Backend }) {
  const shown = useStore(supportStore, supportNoticeShown)
  return <AnimatePresence>{shown ? <SupportCard key="support" backend={backend} /> : null}</AnimatePresence>
}
