// The inline editor of a task: title, time, date buttons, delete and note. It saves once (Enter,
// a press outside its row, a date choice, or any caller of selectionStore.commitEdit) or is
// cancelled (Escape, delete).
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react'
import { motion } from 'motion/react'
import { Trash } from 'lucide-react'
import type { Task, TaskPatch } from '../backend/records'
import { addDays } from '../calendar/dates'
import { shortDateLabel } from '../calendar/labels'
import { ICON, IconButton } from '../components/IconButton'
import { isEnterKey } from '../components/keys'
import { POPOVER_ATTR } from '../components/Popover'
import { useLocale, useT } from '../i18n'
import { DatePicker } from '../pickers/DatePicker'
import { TimeField } from '../pickers/TimeField'
import { durations, easings, useReducedMotion } from '../prefs/motion'
import { selectionStore, type CommitExtra, type SelectionStore } from '../stores/selection'
import { checkTitle, titleTooLong } from '../lib/title'
import { autosizeTextArea, oneLine } from './autosize'
import { useRevealOnOpen } from './revealOnOpen'

/** What the editor needs of the task actions. */
export interface EditorActions {
  updateTask(id: string, patch: TaskPatch): unknown
  deleteTask(id: string): unknown
}

export interface TaskEditorProps {
  task: Task
  today: string
  actions: EditorActions
  /** The shortcut text of the delete action, for the trash button's tooltip. */
  deleteShortcut?: string | null
  selection?: SelectionStore
}

/** True when the event's target lies inside the element with this row id or inside a popover. */
export function insideRowOrPopover(target: EventTarget | null, rowId: string): boolean {
  if (!(target instanceof Element)) return false
  const row = target.closest('[data-row-id]')
  if (row && row.getAttribute('data-row-id') === rowId) return true
  return target.closest(`[${POPOVER_ATTR}]`) !== null
}

export function TaskEditor({ task, today, actions, deleteShortcut, selection = selectionStore }: TaskEditorProps) {
  const t = useT()
  const locale = useLocale()
  const reduced = useReducedMotion()
  const errorId = 'qy-te' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [title, setTitle] = useState(task.title)
  const [start, setStart] = useState(task.startTime)
  const [end, setEnd] = useState(task.endTime)
  const [note, setNote] = useState(task.note)
  const [pickerOpen, setPickerOpen] = useState(false)
  const [tooLong, setTooLong] = useState(false)
  const root = useRef<HTMLDivElement>(null)
  const titleRef = useRef<HTMLTextAreaElement>(null)
  const noteRef = useRef<HTMLTextAreaElement>(null)
  const dateButton = useRef<HTMLButtonElement>(null)
  const finished = useRef(false)
  const local = useRef({ title, start, end, note })
  local.current = { title, start, end, note }
  const latest = useRef({ task, actions, selection })
  latest.current = { task, actions, selection }

  /** Saves and closes; answers false when the title is too long (the editor stays open). */
  const commit = useCallback((extra?: CommitExtra): boolean => {
    if (finished.current) return true
    const { task, actions, selection } = latest.current
    const s = local.current
    const title = checkTitle(s.title)
    if (title.kind === 'tooLong') {
      setTooLong(true)
      titleRef.current?.focus({ preventScroll: true })
      return false
    }
    finished.current = true
    if (selection.getState().editing === task.id) selection.getState().edit(null)
    const patch: TaskPatch = { note: s.note, startTime: s.start, endTime: s.end, ...extra }
    // A blank title leaves the stored one; the rest of the edit is saved.
    if (title.kind === 'ok') patch.title = title.title
    actions.updateTask(task.id, patch)
    return true
  }, [])

  const cancel = useCallback(() => {
    if (finished.current) return
    finished.current = true
    const { task, selection } = latest.current
    if (selection.getState().editing === task.id) selection.getState().edit(null)
  }, [])

  // Publish the commit while mounted; remove it only when it is still ours.
  useEffect(() => {
    const fn = (extra?: CommitExtra) => commit(extra)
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

  // A press outside the row and outside any popover saves, also one on another row (which opens
  // that row when released, or drags it).
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (!insideRowOrPopover(e.target, latest.current.task.id)) commit()
    }
    document.addEventListener('pointerdown', onPress, true)
    return () => document.removeEventListener('pointerdown', onPress, true)
  }, [commit])

  const grownIn = useRevealOnOpen(root, !reduced)

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault()
      e.stopPropagation()
      cancel()
      return
    }
    if (!isEnterKey(e)) return
    if (e.shiftKey && e.target === noteRef.current) return
    e.preventDefault()
    e.stopPropagation()
    commit()
  }

  const date = task.scheduledDate
  const tomorrow = addDays(today, 1)
  const dateLabel = date ? shortDateLabel(date, locale, today) : t('edit.noDate')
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
    <div ref={root} className="qy-editor" onKeyDown={onKeyDown}>
      <textarea
        ref={titleRef}
        rows={1}
        className="qy-editor__title"
        aria-label={t('task.titleAria')}
        aria-invalid={tooLong || undefined}
        aria-describedby={tooLong ? errorId : undefined}
        value={title}
        onChange={(e) => {
          const next = oneLine(e.target.value)
          setTitle(next)
          if (tooLong && !titleTooLong(next)) setTooLong(false)
          autosizeTextArea(e.target)
        }}
      />
      {tooLong ? (
        <p id={errorId} className="qy-row__error" role="alert">
          {t('error.titleTooLong')}
        </p>
      ) : null}
      <motion.div className="qy-editor__controls" role="group" aria-label={t('edit.controls')} {...controls} onAnimationComplete={grownIn}>
        <div className="qy-editor__line">
          <TimeField
            start={start}
            end={end}
            onChange={(v) => {
              setStart(v.start)
              setEnd(v.end)
            }}
          />
          <div className="qy-editor__dates" role="group" aria-label={t('edit.date')}>
            <button type="button" className="vn-tag vn-tag--quiet" aria-pressed={date === today} onClick={() => commit({ scheduledDate: today })}>
              {t('edit.today')}
            </button>
            <button type="button" className="vn-tag vn-tag--quiet" aria-pressed={date === tomorrow} onClick={() => commit({ scheduledDate: tomorrow })}>
              {t('edit.tomorrow')}
            </button>
            <button
              ref={dateButton}
              type="button"
              className="vn-tag vn-tag--quiet qy-editor__datebtn"
              aria-label={t('edit.dateButton', { date: dateLabel })}
              aria-haspopup="dialog"
              aria-expanded={pickerOpen}
              onClick={() => setPickerOpen((o) => !o)}
            >
              {dateLabel}
            </button>
            {date ? (
              <button type="button" className="vn-tag vn-tag--quiet" onClick={() => commit({ scheduledDate: null })}>
                {t('edit.noDate')}
              </button>
            ) : null}
          </div>
          <IconButton
            bare
            className="qy-editor__delete"
            label={t('edit.delete')}
            shortcut={deleteShortcut}
            onClick={() => {
              cancel()
              latest.current.actions.deleteTask(latest.current.task.id)
            }}
          >
            <Trash {...ICON} />
          </IconButton>
        </div>
        <textarea
          ref={noteRef}
          rows={1}
          className="qy-editor__note"
          aria-label={t('edit.note')}
          placeholder={t('edit.notePlaceholder')}
          value={note}
          onChange={(e) => {
            setNote(e.target.value)
            autosizeTextArea(e.target)
          }}
        />
      </motion.div>
      {pickerOpen ? (
        <DatePicker
          value={date}
          today={today}
          anchor={dateButton}
          onPick={(picked) => {
            setPickerOpen(false)
            commit({ scheduledDate: picked })
          }}
          onClose={() => {
            setPickerOpen(false)
            dateButton.current?.focus({ preventScroll: true })
          }}
        />
      ) : null}
    </div>
  )
}
