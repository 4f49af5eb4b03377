// The last row of a list: a line of text becomes a new task or routine. The row opens on a click
// (committing any open editor first); its field takes one line, Enter submits it, Escape empties it
// and closes the row, and a press outside the row and outside any popover submits what is typed
// and closes it. A title the title rule finds too long stays in the field with its error.
import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react'
import { useStore } from 'zustand'
import { Plus } from 'lucide-react'
import { isComposing, isEnterKey } from '../components'
import { useT } from '../i18n'
import { ADD_ROW_ID, selectionStore } from '../stores'
import { autosizeTextArea, oneLine } from './autosize'
import { insideRowOrPopover } from './inlineEditor'
import { useOpenPress } from './openPress'
import { submitQuickAdd, type QuickAddTargets } from './quickAdd'
import { TaskRow } from './TaskRow'

/**
 * What a submitted line did, and so what the row does next: "refused" keeps the text with its
 * error; otherwise the field is emptied and the row stays open ("stay"), closes ("close"), or
 * hands over to the editor of the row it added (`open`, on Enter only).
 */
export type AddOutcome = 'refused' | 'stay' | 'close' | { open: string }

export interface AddRowProps {
  kind: 'oneoff' | 'routine'
  /** The row's text when closed, and the field's placeholder. */
  label: string
  /** The field's accessible name. */
  fieldLabel: string
  submit(text: string): AddOutcome
}

/** Opens the add row; the open editor saves first (a refusal keeps it open). */
export function openAddRow(): void {
  const sel = selectionStore.getState()
  if (sel.editing !== null && sel.editing !== ADD_ROW_ID && sel.commitEdit) {
    if (sel.commitEdit() === false) return
  }
  selectionStore.getState().edit(ADD_ROW_ID)
}

function closeAddRow(): void {
  if (selectionStore.getState().editing === ADD_ROW_ID) selectionStore.getState().edit(null)
}

function AddField({ label, fieldLabel, submit }: Omit<AddRowProps, 'kind'>) {
  const t = useT()
  const errorId = 'qy-add' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [text, setText] = useState('')
  const [tooLong, setTooLong] = useState(false)
  const field = useRef<HTMLTextAreaElement>(null)

  /** Submits the text and answers what it did; the field is emptied unless it was refused. */
  const send = (): AddOutcome => {
    const outcome = submit(text)
    if (outcome === 'refused') {
      setTooLong(true)
      return outcome
    }
    setText('')
    setTooLong(false)
    requestAnimationFrame(() => autosizeTextArea(field.current))
    return outcome
  }
  const sendRef = useRef(send)
  sendRef.current = send

  useLayoutEffect(() => {
    field.current?.focus({ preventScroll: true })
    autosizeTextArea(field.current)
  }, [])

  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (insideRowOrPopover(e.target, ADD_ROW_ID)) return
      if (sendRef.current() !== 'refused') closeAddRow()
    }
    document.addEventListener('pointerdown', onPress, true)
    return () => document.removeEventListener('pointerdown', onPress, true)
  }, [])

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Escape' && !isComposing(e)) {
      e.preventDefault()
      e.stopPropagation()
      setText('')
      closeAddRow()
      return
    }
    if (!isEnterKey(e)) return
    e.preventDefault()
    e.stopPropagation()
    const outcome = send()
    if (outcome === 'close') closeAddRow()
    else if (typeof outcome === 'object' && selectionStore.getState().editing === ADD_ROW_ID) selectionStore.getState().edit(outcome.open)
  }

  return (
    <div className="qy-addrow__edit">
      <textarea
        ref={field}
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
        onKeyDown={onKeyDown}
      />
      {tooLong ? (
        <p id={errorId} className="qy-row__error" role="alert">
          {t('error.titleTooLong')}
        </p>
      ) : null}
    </div>
  )
}

export function AddRow({ kind, ...field }: AddRowProps) {
  const editing = useStore(selectionStore, (s) => s.editing === ADD_ROW_ID)
  const open = useOpenPress(editing ? undefined : openAddRow)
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
            <AddField {...field} />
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

export interface AddTaskRowProps {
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
