// The inline editor of a routine: title, time, cadence with its days, note, and a delete that asks
// first. It saves once (Enter, a press outside its row, or any caller of selectionStore.commitEdit)
// or is cancelled (Escape, delete). It saves the fields the user changed; the others show the
// routine as it is now.
import { useEffect, useRef } from 'react'
import { motion } from 'motion/react'
import { Trash } from 'lucide-react'
import type { Routine } from '../backend'
import { ICON, IconButton, SegmentedControl } from '../components'
import type { RoutineActions } from '../data'
import { useSettings } from '../data'
import { useLocale, useT } from '../i18n'
import { TimeField } from '../pickers'
import { useReducedMotion } from '../prefs'
import { EditorNote, EditorTitle, useInlineEditor } from '../rows'
import { selectionStore, type SelectionStore } from '../stores'
import {
  CADENCE_OPTIONS,
  collectRoutineEdit,
  initialRoutineDraft,
  toggleMaskBit,
  weekdayToggles,
  type RoutineDraft,
} from './cadence'

interface RoutineEditorProps {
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
  const deleteBox = useRef<HTMLDivElement>(null)

  // The hook calls the options of the latest render: they see this render's routine.
  const item = initialRoutineDraft(routine, today)
  const editor = useInlineEditor({
    rowId: routine.id,
    selection,
    reduced,
    buttonsTakeEnter: true,
    item,
    save(edited) {
      actions.updateRoutine(routine.id, collectRoutineEdit({ ...item, ...edited }, routine, new Set(Object.keys(edited) as (keyof RoutineDraft)[])))
    },
    // Escape while the delete is being confirmed leaves only the confirmation.
    escape() {
      if (!confirming) return false
      setConfirming(false)
      return true
    },
  })
  const draft = editor.fields
  const change = editor.change
  const [confirming, keepConfirming] = editor.kept('confirming', false)

  // The focus follows the delete confirmation: to Cancel when it starts, back to the trash after.
  const focusAfter = useRef<'cancel' | 'trash' | null>(null)
  useEffect(() => {
    const target = focusAfter.current
    focusAfter.current = null
    if (target) deleteBox.current?.querySelector<HTMLButtonElement>(target === 'cancel' ? '[data-cancel]' : 'button')?.focus({ preventScroll: true })
  }, [confirming])
  const setConfirming = (next: boolean) => {
    focusAfter.current = next ? 'cancel' : 'trash'
    keepConfirming(next)
  }

  const remove = () => {
    editor.cancel()
    void actions.deleteRoutine(routine.id)
  }

  return (
    <div ref={editor.root} className="qy-editor qy-reditor" onKeyDown={editor.onKeyDown}>
      <EditorTitle
        editor={editor}
        label={t('routines.titleAria')}
        error={t('error.titleTooLong')}
        value={draft.title}
        onChange={(title) => change({ title })}
      />
      <motion.div className="qy-editor__controls" role="group" aria-label={t('routines.controls')} {...editor.controls}>
        <div className="qy-editor__line qy-reditor__line">
          <TimeField
            start={draft.startTime}
            end={draft.endTime}
            onChange={(v) => change({ startTime: v.start, endTime: v.end })}
          />
          <SegmentedControl
            className="qy-reditor__cadence"
            label={t('routines.cadence')}
            value={draft.cadence}
            options={CADENCE_OPTIONS.map((o) => ({ value: o.value, label: t(o.label) }))}
            onChange={(cadence) => change({ cadence })}
          />
          <div ref={deleteBox} className="qy-reditor__delete">
            {confirming ? (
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
        {confirming ? (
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
                onClick={() => change({ weekMask: toggleMaskBit(draft.weekMask, day.bit) })}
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
                    onClick={() => change({ monthMask: toggleMaskBit(draft.monthMask, bit) })}
                  >
                    {day}
                  </button>
                )
              })}
            </div>
            <p className="qy-reditor__hint">{t('routines.monthHint')}</p>
          </div>
        ) : null}
        <EditorNote
          editor={editor}
          label={t('routines.note')}
          placeholder={t('edit.notePlaceholder')}
          value={draft.note}
          onChange={(note) => change({ note })}
        />
      </motion.div>
    </div>
  )
}
