// The inline editor of a routine: title, time, cadence with its days, note, and a delete that asks
// first. It saves once (Enter, a press outside its row, or any caller of selectionStore.commitEdit)
// or is cancelled (Escape, delete).
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react'
import { motion } from 'motion/react'
import { Trash } from 'lucide-react'
import type { Routine } from '../backend/records'
import { ICON, IconButton } from '../components/IconButton'
import { isComposing, isEnterKey } from '../components/keys'
import { SegmentedControl } from '../components/SegmentedControl'
import type { RoutineActions } from '../data/actions'
import { useSettings } from '../data/settingsInstance'
import { useLocale, useT } from '../i18n'
import { TimeField } from '../pickers/TimeField'
import { durations, easings, useReducedMotion } from '../prefs/motion'
import { titleTooLong } from '../lib/title'
import { autosizeTextArea, insideRowOrPopover, oneLine, useRevealOnOpen } from '../rows'
import { selectionStore, type SelectionStore } from '../stores/selection'
import {
  CADENCE_OPTIONS,
  collectRoutineEdit,
  createEditSession,
  initialRoutineDraft,
  toggleMaskBit,
  weekdayToggles,
  type RoutineDraft,
} from './cadence'

export interface RoutineEditorProps {
  routine: Routine
  today: string
  actions: Pick<RoutineActions, 'updateRoutine' | 'deleteRoutine'>
  selection?: SelectionStore
}

const MONTH_DAYS = Array.from({ length: 31 }, (_, i) => i + 1)

export function RoutineEditor({ routine, today, actions, selection = selectionStore }: RoutineEditorProps) {
  const t = useT()
  const locale = useLocale()
  const reduced = useReducedMotion()
  const weekStart = useSettings((s) => s.settings.weekStart)
  const errorId = 'qy-re' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [draft, setDraft] = useState<RoutineDraft>(() => initialRoutineDraft(routine, today))
  const [tooLong, setTooLong] = useState(false)
  const root = useRef<HTMLDivElement>(null)
  const titleRef = useRef<HTMLTextAreaElement>(null)
  const noteRef = useRef<HTMLTextAreaElement>(null)
  const deleteBox = useRef<HTMLDivElement>(null)
  const current = useRef(draft)
  current.current = draft
  const latest = useRef({ routine, actions, selection })
  latest.current = { routine, actions, selection }

  // The first of commit and cancel wins; both close the editor when it is still this routine's.
  const [session] = useState(() =>
    createEditSession<ReturnType<typeof collectRoutineEdit>>(
      (patch) => latest.current.actions.updateRoutine(latest.current.routine.id, patch),
      () => {
        const { routine, selection } = latest.current
        if (selection.getState().editing === routine.id) selection.getState().edit(null)
      },
    ),
  )

  /** Saves and closes; answers false when the title is too long (the editor stays open). */
  const commit = useCallback((): boolean => {
    if (session.finished()) return true
    if (titleTooLong(current.current.title)) {
      setTooLong(true)
      titleRef.current?.focus({ preventScroll: true })
      return false
    }
    session.commit(collectRoutineEdit(current.current, latest.current.routine))
    return true
  }, [session])

  // Publish the commit while mounted; remove it only when it is still ours.
  useEffect(() => {
    const fn = () => commit()
    const store = latest.current.selection
    store.getState().setCommitEdit(fn)
    return () => {
      if (store.getState().commitEdit === fn) store.getState().setCommitEdit(null)
    }
  }, [commit])

  useLayoutEffect(() => {
    autosizeTextArea(titleRef.current)
    autosizeTextArea(noteRef.current)
    const el = titleRef.current
    if (el) {
      el.focus({ preventScroll: true })
      el.setSelectionRange(el.value.length, el.value.length)
    }
  }, [])

  // A press outside the row and outside any popover saves, also one on another routine (which
  // opens that routine when released).
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (!insideRowOrPopover(e.target, latest.current.routine.id)) commit()
    }
    document.addEventListener('pointerdown', onPress, true)
    return () => document.removeEventListener('pointerdown', onPress, true)
  }, [commit])

  // The focus follows the delete confirmation: to Cancel when it starts, back to the trash after.
  const focusAfter = useRef<'cancel' | 'trash' | null>(null)
  useEffect(() => {
    const target = focusAfter.current
    focusAfter.current = null
    if (target) deleteBox.current?.querySelector<HTMLButtonElement>(target === 'cancel' ? '[data-cancel]' : 'button')?.focus({ preventScroll: true })
  }, [draft.confirming])
  const setConfirming = (confirming: boolean) => {
    focusAfter.current = confirming ? 'cancel' : 'trash'
    setDraft((d) => ({ ...d, confirming }))
  }

  const grownIn = useRevealOnOpen(root, !reduced)

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      if (isComposing(e)) return
      e.preventDefault()
      e.stopPropagation()
      if (current.current.confirming) setConfirming(false)
      else session.cancel()
      return
    }
    if (!isEnterKey(e)) return
    // A button handles its own Enter (a day toggle, a cadence option, the delete buttons).
    if (e.target instanceof HTMLButtonElement) return
    if (e.shiftKey && e.target === noteRef.current) return
    e.preventDefault()
    e.stopPropagation()
    commit()
  }

  const remove = () => {
    session.cancel()
    void latest.current.actions.deleteRoutine(latest.current.routine.id)
  }

  const controls = reduced
    ? { initial: false as const }
    : {
        initial: { height: 0, opacity: 0, filter: 'blur(6px)' },
        animate: {
          height: 'auto',
          opacity: 1,
          filter: 'blur(0px)',
          transitionEnd: { filter: 'none' },
          transition: {
            height: { duration: durations.base, ease: easings.inOut },
            opacity: { duration: durations.base, ease: easings.out },
            filter: { duration: durations.base, ease: easings.out },
          },
        },
      }

  return (
    <div ref={root} className="qy-editor qy-reditor" onKeyDown={onKeyDown}>
      <textarea
        ref={titleRef}
        rows={1}
        className="qy-editor__title"
        aria-label={t('routines.titleAria')}
        aria-invalid={tooLong || undefined}
        aria-describedby={tooLong ? errorId : undefined}
        value={draft.title}
        onChange={(e) => {
          const title = oneLine(e.target.value)
          setDraft((d) => ({ ...d, title }))
          if (tooLong && !titleTooLong(title)) setTooLong(false)
          autosizeTextArea(e.target)
        }}
      />
      {tooLong ? (
        <p id={errorId} className="qy-row__error" role="alert">
          {t('error.titleTooLong')}
        </p>
      ) : null}
      <motion.div className="qy-editor__controls" role="group" aria-label={t('routines.controls')} {...controls} onAnimationComplete={grownIn}>
        <div className="qy-editor__line qy-reditor__line">
          <TimeField
            start={draft.startTime}
            end={draft.endTime}
            onChange={(v) => setDraft((d) => ({ ...d, startTime: v.start, endTime: v.end }))}
          />
          <SegmentedControl
            className="qy-reditor__cadence"
            label={t('routines.cadence')}
            value={draft.cadence}
            options={CADENCE_OPTIONS.map((o) => ({ value: o.value, label: t(o.label) }))}
            onChange={(cadence) => setDraft((d) => ({ ...d, cadence }))}
          />
          <div ref={deleteBox} className="qy-reditor__delete">
            {draft.confirming ? (
              <>
                <button type="button" className="vn-btn vn-btn--sm" data-cancel="" onClick={() => setConfirming(false)}>
                  {t('routines.cancelDelete')}
                </button>
                <button type="button" className="vn-btn vn-btn--sm vn-btn--solid" onClick={remove}>
                  {t('routines.confirmDelete')}
                </button>
              </>
            ) : (
              <IconButton bare label={t('routines.delete')} onClick={() => setConfirming(true)}>
                <Trash {...ICON} />
              </IconButton>
            )}
          </div>
        </div>
        {draft.confirming ? (
          <p className="qy-reditor__warn" role="alert">
            {t('routines.deleteWarn')}
          </p>
        ) : null}
        {draft.cadence === 'weekly' ? (
          <div className="qy-reditor__days" role="group" aria-label={t('routines.days')}>
            {weekdayToggles(weekStart, locale).map((day) => (
              <button
                key={day.bit}
                type="button"
                className="qy-daytoggle"
                aria-label={day.name}
                aria-pressed={(draft.weekMask & day.bit) !== 0}
                onClick={() => setDraft((d) => ({ ...d, weekMask: toggleMaskBit(d.weekMask, day.bit) }))}
              >
                {day.initial}
              </button>
            ))}
          </div>
        ) : null}
        {draft.cadence === 'monthly' ? (
          <div className="qy-reditor__month">
            <div className="qy-reditor__monthdays" role="group" aria-label={t('routines.monthDays')}>
              {MONTH_DAYS.map((day) => {
                const bit = (1 << (day - 1)) >>> 0
                return (
                  <button
                    key={day}
                    type="button"
                    className="qy-daytoggle"
                    aria-label={t('routines.monthDay', { day })}
                    aria-pressed={(draft.monthMask & bit) !== 0}
                    onClick={() => setDraft((d) => ({ ...d, monthMask: toggleMaskBit(d.monthMask, bit) }))}
                  >
                    {day}
                  </button>
                )
              })}
            </div>
            <p className="qy-reditor__hint">{t('routines.monthHint')}</p>
          </div>
        ) : null}
        <textarea
          ref={noteRef}
          rows={1}
          className="qy-editor__note"
          aria-label={t('routines.note')}
          placeholder={t('edit.notePlaceholder')}
          value={draft.note}
          onChange={(e) => {
            const note = e.target.value
            setDraft((d) => ({ ...d, note }))
            autosizeTextArea(e.target)
          }}
        />
      </motion.div>
    </div>
  )
}
