// A small stand-in for the application shell: today's tasks and note, the assistant activity and the
// notice, so the page and its data layer can be used and tested before the full views exist.
import { useEffect } from 'react'
import { useStore } from 'zustand'
import { backendChoice } from '../backend/instance'
import { useT, useLocale } from '../i18n'
import { longDateLabel } from '../calendar/labels'
import { useNav } from '../stores/nav'
import { useClockDriver } from '../stores/clockDriver'
import { useToast, toastStore, TOAST_DURATION_MS, TOAST_MAX_ACTIONS } from '../stores/toast'
import { activityStore, dayCache, loadSettings, taskActions, useActivitySync } from '../data'
import { actorDisplayName } from '../data/activity'
import { pageTexts } from '../data/pageTexts'

function Notice() {
  const toast = useToast((s) => s.current)
  useEffect(() => {
    if (!toast) return
    const timer = setTimeout(() => toastStore.getState().dismiss(toast.id), toast.duration ?? TOAST_DURATION_MS)
    return () => clearTimeout(timer)
  }, [toast])
  if (!toast) return null
  return (
    <div className="vn-notice qy-toast" role="status" style={{ position: 'fixed', right: 16, bottom: 16 }}>
      <p className="vn-notice__title">{toast.message}</p>
      {toast.actions?.length ? (
        <div className="vn-notice__actions">
          {toast.actions.slice(0, TOAST_MAX_ACTIONS).map((a) => (
            <button
              key={a.label}
              className="vn-btn vn-btn--sm"
              onClick={() => {
                toastStore.getState().dismiss(toast.id)
                a.run()
              }}
            >
              {a.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  )
}

function Activity() {
  const t = useT()
  const batches = useStore(activityStore.store, (s) => s.batches)
  useEffect(() => activityStore.setOpen(true), [])
  return (
    <section aria-label={t('activity.title')} className="qy-standin-activity">
      <h2 className="vn-label">{t('activity.title')}</h2>
      <ul style={{ listStyle: 'none', padding: 0 }}>
        {batches.map((b) => (
          <li key={b.batchId} data-batch-id={b.batchId} style={{ display: 'flex', gap: 8, alignItems: 'center', padding: '4px 0' }}>
            <span className="vn-tag vn-tag--quiet">{actorDisplayName(b.actor, pageTexts)}</span>
            <span style={{ flex: 1 }}>{pageTexts.batchLabel(b.label)}</span>
            {b.undone ? null : (
              <button className="vn-btn vn-btn--sm" onClick={() => void activityStore.undoBatch(b.batchId, b.label, b.changes)}>
                {t('toast.undo')}
              </button>
            )}
          </li>
        ))}
      </ul>
    </section>
  )
}

export function StandInShell() {
  useActivitySync()
  useClockDriver(dayCache)
  const t = useT()
  const locale = useLocale()
  const today = useNav((s) => s.today)
  const day = dayCache.useDay(today)
  useEffect(() => void loadSettings(), [])
  if (backendChoice.problem) {
    return (
      <main style={{ padding: 32 }}>
        <p role="alert">{backendChoice.problem}</p>
      </main>
    )
  }
  return (
    <main style={{ display: 'grid', gridTemplateColumns: '1fr 320px', gap: 32, height: '100%', padding: 32, overflow: 'auto' }}>
      <div>
        <h1 style={{ font: '500 24px/28px var(--font-sans)', letterSpacing: '-0.02em' }}>{longDateLabel(today, locale)}</h1>
        <ul style={{ listStyle: 'none', padding: 0 }}>
          {day?.tasks.map((task) => (
            <li key={task.id} data-row-id={task.id} data-task-id={task.id} style={{ display: 'flex', gap: 12, alignItems: 'center', padding: '6px 0' }}>
              <button
                className="vn-switch"
                role="checkbox"
                aria-checked={task.status === 'done'}
                aria-label={task.title}
                onClick={() => void taskActions.toggleTask(task.id)}
              />
              <span style={{ fontVariantNumeric: 'tabular-nums', color: 'var(--ink-muted)', width: 48 }}>{task.startTime ?? ''}</span>
              <span>{task.title}</span>
            </li>
          ))}
        </ul>
        {day && day.note.contentMd ? (
          <section aria-labelledby={`qy-note-${today}`}>
            <h2 id={`qy-note-${today}`} className="vn-label">
              {t('nav.today')}
            </h2>
            <pre className="qy-standin-note" style={{ whiteSpace: 'pre-wrap', font: 'inherit' }}>
              {day.note.contentMd}
            </pre>
          </section>
        ) : null}
      </div>
      <Activity />
      <Notice />
    </main>
  )
}
