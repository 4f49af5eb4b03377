// The last row of a list: a line of text becomes a new task or routine. The row opens on a click
// (committing any open editor first); its field takes one line and follows the inline editor's
// protocol (useRowEditor) as a row without an item: Enter submits the line and keeps the row open
// for the next one, Escape empties it and closes the row, and a press outside the row and outside
// any popover submits what is typed and closes it. A title the title rule finds too long stays in
// the field with its error. Unlike an item's editor it publishes no commit: leaving the page, or
// opening another row from the keyboard, closes it without adding what was typed.
import { useId, useLayoutEffect, useState } from 'react'
import { useStore } from 'zustand'
import { Plus } from 'lucide-react'
import { useT } from '../i18n'
import { ADD_ROW_ID, selectionStore, type SelectionStore } from '../stores'
import { autosizeTextArea, oneLine } from './autosize'
import { useRowEditor } from './inlineEditor'
import { useOpenPress } from './openPress'
import { submitQuickAdd, type QuickAddTargets } from './quickAdd'
import { TaskRow } from './TaskRow'

/**
 * What a submitted line did, and so what the row does next: "refused" keeps the text with its
 * error; otherwise the field is emptied and the row stays open ("stay"), closes ("close"), or
 * hands over to the editor of the row it added (`open`, on Enter only).
 */
export type AddOutcome = 'refused' | 'stay' | 'close' | { open: string }

interface AddRowProps {
  kind: 'oneoff' | 'routine'
  /** The row's text when closed, and the field's placeholder. */
  label: string
  /** The field's accessible name. */
  fieldLabel: string
  submit(text: string): AddOutcome
  selection?: SelectionStore
}

function AddField({ label, fieldLabel, submit, selection }: Omit<AddRowProps, 'kind'> & { selection: SelectionStore }) {
  const t = useT()
  const errorId = 'qy-add' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [text, setText] = useState('')
  const [tooLong, setTooLong] = useState(false)

  const close = () => {
    if (selection.getState().editing === ADD_ROW_ID) selection.getState().edit(null)
  }
  /** Submits the text and answers what it did; the field is emptied unless it was refused. */
  const send = (): AddOutcome => {
    const outcome = submit(text)
    if (outcome === 'refused') {
      setTooLong(true)
      return outcome
    }
    setText('')
    setTooLong(false)
    requestAnimationFrame(() => autosizeTextArea(editor.titleRef.current))
    return outcome
  }

  const editor = useRowEditor({
    rowId: ADD_ROW_ID,
    enter() {
      const outcome = send()
      if (outcome === 'close') close()
      else if (typeof outcome === 'object' && selection.getState().editing === ADD_ROW_ID) selection.getState().edit(outcome.open)
    },
    escape() {
      setText('')
      close()
    },
    pressOutside() {
      if (send() !== 'refused') close()
    },
  })

  useLayoutEffect(() => {
    autosizeTextArea(editor.titleRef.current)
    // Only when the field is drawn.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  return (
    <div className="qy-addrow__edit">
      <textarea
        ref={editor.titleRef}
        rows={1}
        className="qy-addrow__field"
        placeholder={label}
        aria-label={fieldLabel}
        aria-invalid={tooLong || undefined}
        aria-describedby={tooLong ? errorId : undefined}
        value={text}
        onChange={(e) => {
          setText(oneLine(e.target.value))
          if (tooLong) setTooLong(false)
          autosizeTextArea(e.target)
        }}
        onKeyDown={editor.onKeyDown}
      />
      {tooLong ? (
        <p id={errorId} className="qy-row__error" role="alert">
          {t('error.titleTooLong')}
        </p>
      ) : null}
    </div>
  )
}

export function AddRow({ kind, selection = selectionStore, ...field }: AddRowProps) {
  const editing = useStore(selection, (s) => s.editing === ADD_ROW_ID)
  const open = useOpenPress(editing ? undefined : () => void selection.getState().openRow(ADD_ROW_ID))
  return (
    <div className="qy-addrow" data-row-id={ADD_ROW_ID} data-editing={editing ? '' : undefined} {...open}>
      <TaskRow
        kind={kind}
        title=""
        note=""
        startTime={null}
        endTime={null}
        band={<Plus className="qy-addrow__plus" size={16} strokeWidth={1.5} aria-hidden="true" />}
        body={
          editing ? (
            <AddField {...field} selection={selection} />
          ) : (
            <button type="button" className="qy-addrow__button">
              {field.label}
            </button>
          )
        }
      />
    </div>
  )
}

interface AddTaskRowProps {
  /** The date a typed task gets when the text names none (null: unscheduled). */
  date: string | null
  today: string
  actions: QuickAddTargets
}

/** The add row of a task list: the line is read by the quick-add parser (a task or a routine). */
export function AddTaskRow({ date, today, actions }: AddTaskRowProps) {
  const t = useT()
  return (
    <AddRow
      kind="oneoff"
      label={t('task.add')}
      fieldLabel={t('task.addAria')}
      submit={(text) => (submitQuickAdd(text, today, date, actions) === 'tooLong' ? 'refused' : 'stay')}
    />
  )
}
