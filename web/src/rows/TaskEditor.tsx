// The inline editor of a task: title, time, date buttons, delete and note. It saves once (Enter,
// a press outside its row, a date choice, or any caller of selectionStore.commitEdit) or is
// cancelled (Escape, delete). It saves the fields the user changed; the others show the task as
// it is now.
import { useRef } from 'react'
import { motion } from 'motion/react'
import { Trash } from 'lucide-react'
import type { Task, TaskPatch } from '../backend'
import { addDays, shortDateLabel } from '../calendar'
import { ICON, IconButton } from '../components'
import { useLocale, useT } from '../i18n'
import { DatePicker, TimeField } from '../pickers'
import { useReducedMotion } from '../prefs'
import { selectionStore, type SelectionStore } from '../stores'
import { EditorNote, EditorTitle, useInlineEditor } from './inlineEditor'

/** What the editor needs of the task actions. */
export interface EditorActions {
  updateTask(id: string, patch: TaskPatch): unknown
  deleteTask(id: string): unknown
}

interface TaskEditorProps {
  task: Task
  today: string
  actions: EditorActions
  /** The shortcut text of the delete action, for the trash button's tooltip. */
  deleteShortcut?: string | null
  selection?: SelectionStore
}

export function TaskEditor({ task, today, actions, deleteShortcut, selection = selectionStore }: TaskEditorProps) {
  const t = useT()
  const locale = useLocale()
  const reduced = useReducedMotion()
  const dateButton = useRef<HTMLButtonElement>(null)

  const editor = useInlineEditor({
    rowId: task.id,
    selection,
    reduced,
    item: { title: task.title, note: task.note, startTime: task.startTime, endTime: task.endTime },
    // The title goes as typed: the task actions apply the title rule (a blank one leaves the stored
    // title, and the rest of the edit is saved).
    save(edited, extra) {
      actions.updateTask(task.id, { ...edited, ...extra })
    },
  })
  const { commit, cancel, change } = editor
  const { title, note, startTime: start, endTime: end } = editor.fields
  const [pickerOpen, setPickerOpen] = editor.kept('datePicker', false)

  const date = task.scheduledDate
  const tomorrow = addDays(today, 1)
  const dateLabel = date ? shortDateLabel(date, locale, today) : t('edit.noDate')

  return (
    <div ref={editor.root} className="qy-editor" onKeyDown={editor.onKeyDown}>
      <EditorTitle editor={editor} label={t('task.titleAria')} error={t('error.titleTooLong')} value={title} onChange={(next) => change({ title: next })} />
      <motion.div className="qy-editor__controls" role="group" aria-label={t('edit.controls')} {...editor.controls}>
        <div className="qy-editor__line">
          <TimeField
            start={start}
            end={end}
            onChange={(v) => change({ startTime: v.start, endTime: v.end })}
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
              onClick={() => setPickerOpen(!pickerOpen)}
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
              actions.deleteTask(task.id)
            }}
          >
            <Trash {...ICON} />
          </IconButton>
        </div>
        <EditorNote
          editor={editor}
          label={t('edit.note')}
          placeholder={t('edit.notePlaceholder')}
          value={note}
          onChange={(note) => change({ note })}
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
