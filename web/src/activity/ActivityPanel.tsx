// The activity panel: the change log as batches by day, newest first, with who made each, its
// label, the first changes (each leading to its entity) and Undo on an assistant's batches. A
// third column of the window from 900 px, an overlay over the main column below that.
import './activity.css'
import { memo, useMemo, useSyncExternalStore } from 'react'
import { AnimatePresence, motion } from 'motion/react'
import { X } from 'lucide-react'
import { useStore } from 'zustand'
import { shortcutFor, useAction } from '../actions'
import type { ActivityBatch, ActivityChange } from '../backend'
import { ICON, IconButton, SegmentedControl } from '../components'
import { activityFilter, type ActivityFilter, activityStore, actorDisplayName, isAgentActor } from '../data'
import { localizeBatchLabel, useLocale, useT, type CatalogKey } from '../i18n'
import type { Locale } from '../i18n'
import { durations, easings, useReducedMotion } from '../prefs'
import { navStore } from '../stores'
import { SHOWN_CHANGES, batchDayLabel, batchTime, canUndoBatch, changeTitle, groupBatchesByDay, shownBatches, visibleChanges } from './group'

/** Below this width the panel is an overlay rather than a column. */
const OVERLAY_QUERY = '(max-width: 899px)'

function subscribeOverlay(listener: () => void): () => void {
  const media = window.matchMedia(OVERLAY_QUERY)
  media.addEventListener('change', listener)
  return () => media.removeEventListener('change', listener)
}
const isOverlay = () => window.matchMedia(OVERLAY_QUERY).matches

/** Whether the window is narrow enough for the overlay, following the window live. */
function useOverlay(): boolean {
  return useSyncExternalStore(subscribeOverlay, isOverlay, () => false)
}

/** The column's width in px (`--qy-activity-w`); the overlay takes its width from the window. */
const PANEL_WIDTH = 320

const KIND_WORDS: Record<ActivityChange['kind'], CatalogKey> = {
  added: 'activity.added',
  updated: 'activity.updated',
  deleted: 'activity.deleted',
}

export function ActivityPanel() {
  const open = useStore(activityStore.store, (s) => s.open)
  const overlay = useOverlay()
  const reduced = useReducedMotion()
  useAction('activity.toggle', () => activityStore.toggle())
  useAction('connect.open', () => activityStore.openConnect())
  return <AnimatePresence>{open ? <Panel key="activity" overlay={overlay} reduced={reduced} /> : null}</AnimatePresence>
}

/**
 * As a column the panel grows from 0 to its width and its content fades in; as an overlay it
 * fades as a whole. Under reduced motion it comes and goes at once.
 */
function panelMotion(overlay: boolean, reduced: boolean) {
  const width = PANEL_WIDTH
  if (reduced) {
    return {
      aside: { initial: false as const, animate: { width, opacity: 1 }, exit: { opacity: 0, transition: { duration: 0 } } },
      content: { initial: false as const, animate: { opacity: 1 } },
    }
  }
  const grow = { duration: durations.base, ease: easings.inOut }
  if (overlay) {
    return {
      aside: { initial: { opacity: 0, width }, animate: { opacity: 1, width, transition: grow }, exit: { opacity: 0, transition: grow } },
      content: { initial: false as const, animate: { opacity: 1 } },
    }
  }
  return {
    aside: { initial: { width: 0, opacity: 1 }, animate: { width, opacity: 1, transition: grow }, exit: { width: 0, transition: grow } },
    content: {
      initial: { opacity: 0 },
      animate: { opacity: 1, transition: { duration: durations.base, ease: easings.out } },
      exit: { opacity: 0, transition: { duration: durations.fast, ease: easings.out } },
    },
  }
}

function Panel({ overlay, reduced }: { overlay: boolean; reduced: boolean }) {
  const t = useT()
  const locale = useLocale()
  const today = useStore(navStore, (s) => s.today)
  const batches = useStore(activityStore.store, (s) => s.batches)
  const loaded = useStore(activityStore.store, (s) => s.loaded)
  const hasMore = useStore(activityStore.store, (s) => s.hasMore)
  const chosen = useStore(activityStore.store, (s) => s.filter)
  const filter = activityFilter({ filter: chosen, batches })
  const groups = useMemo(() => groupBatchesByDay(shownBatches(batches, filter)), [batches, filter])
  const motionProps = panelMotion(overlay, reduced)

  return (
    <motion.aside className="qy-activity" data-overlay={overlay ? '' : undefined} aria-label={t('activity.title')} {...motionProps.aside}>
      <motion.div className="qy-activity__content" {...motionProps.content}>
        <div className="qy-activity__bar">
          <span className="qy-activity__title vn-label">{t('activity.title')}</span>
          <button type="button" className="vn-tag vn-tag--quiet" onClick={() => activityStore.openConnect()}>
            {t('activity.connect')}
          </button>
          <IconButton label={t('activity.close')} shortcut={shortcutFor('activity.toggle')} onClick={() => activityStore.setOpen(false)}>
            <X {...ICON} />
          </IconButton>
        </div>
        <div className="qy-activity__filter">
          <SegmentedControl<ActivityFilter>
            label={t('activity.filter')}
            value={filter}
            options={[
              { value: 'assistants', label: t('activity.filterAgents') },
              { value: 'all', label: t('activity.filterAll') },
            ]}
            onChange={(value) => activityStore.setFilter(value)}
          />
        </div>
        <div className="qy-activity__scroll">
          {loaded && groups.length === 0 ? <p className="qy-activity__empty">{t('activity.empty')}</p> : null}
          {groups.map((group) => {
            const heading = `qy-activity-day-${group.day}`
            return (
              <section key={group.day + group.batches[0].batchId} className="qy-activity__day" aria-labelledby={heading}>
                <h3 id={heading} className="qy-activity__dayhead">
                  {batchDayLabel(group.day, today, locale)}
                </h3>
                <ol className="qy-activity__batches">
                  {group.batches.map((batch) => (
                    <BatchEntry key={batch.batchId} batch={batch} locale={locale} today={today} />
                  ))}
                </ol>
              </section>
            )
          })}
          {hasMore ? (
            <button type="button" className="vn-btn vn-btn--sm qy-activity__more" onClick={() => void activityStore.showMore()}>
              {t('activity.showMore')}
            </button>
          ) : null}
        </div>
      </motion.div>
    </motion.aside>
  )
}

/** A batch's content as the panel shows it; equal content draws the same entry again. */
function sameBatch(a: ActivityBatch, b: ActivityBatch): boolean {
  if (a === b) return true
  if (a.batchId !== b.batchId || a.at !== b.at || a.actor !== b.actor || a.label !== b.label || a.undone !== b.undone) return false
  if (a.changes.length !== b.changes.length) return false
  const n = Math.min(a.changes.length, SHOWN_CHANGES)
  for (let i = 0; i < n; i++) {
    const x = a.changes[i]
    const y = b.changes[i]
    if (x.entity !== y.entity || x.entityId !== y.entityId || x.kind !== y.kind || x.title !== y.title) return false
  }
  return true
}

interface EntryProps {
  batch: ActivityBatch
  locale: Locale
  today: string
}

const BatchEntry = memo(
  function BatchEntry({ batch, locale, today }: EntryProps) {
    const t = useT()
    const agent = isAgentActor(batch.actor)
    const label = localizeBatchLabel(batch.label, locale)
    const time = batchTime(batch.at)
    const { shown, more } = visibleChanges(batch.changes)
    return (
      <li className="qy-batch" data-batch-id={batch.batchId} data-agent={agent ? '' : undefined} data-undone={batch.undone ? '' : undefined}>
        <div className="qy-batch__head">
          <span className="qy-batch__actor vn-label">{actorDisplayName(batch.actor, { t })}</span>
          <time className="qy-batch__time" dateTime={time.dateTime}>
            {time.text}
          </time>
        </div>
        <div className="qy-batch__label">
          <span className="qy-batch__text">{label}</span>
          {batch.undone ? <span className="qy-batch__undone">{t('activity.undone')}</span> : null}
        </div>
        {canUndoBatch(batch) ? (
          <button
            type="button"
            className="vn-btn vn-btn--sm qy-batch__undo"
            aria-label={t('activity.undoAria', { label })}
            onClick={() => void activityStore.undoBatch(batch.batchId, batch.label, batch.changes)}
          >
            {t('activity.undo')}
          </button>
        ) : null}
        {shown.length ? (
          <ul className="qy-batch__changes">
            {shown.map((change, i) => {
              const title = changeTitle(change, locale, today)
              return (
                <li key={i} className="qy-batch__change">
                  <span className="qy-batch__kind">{t(KIND_WORDS[change.kind])}</span>
                  <button type="button" className="qy-batch__open" aria-label={t('activity.openAria', { title })} onClick={() => void activityStore.goToChange(change)}>
                    {title}
                  </button>
                </li>
              )
            })}
            {more > 0 ? <li className="qy-batch__more">{t('activity.more', { n: more })}</li> : null}
          </ul>
        ) : null}
      </li>
    )
  },
  (a, b) => a.locale === b.locale && a.today === b.today && sameBatch(a.batch, b.batch),
)
