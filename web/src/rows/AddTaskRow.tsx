// The last row of a task list: one line of text becomes a task or a routine.
import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react'
import { useStore } from 'zustand'
import { Plus } from 'lucide-react'
import { isComposing, isEnterKey } from '../components/keys'
import { useT } from '../i18n'
import { ADD_ROW_ID, selectionStore } from '../stores/selection'
import { autosizeTextArea, oneLine } from './autosize'
import { useOpenPress } from './openPress'
import { insideRowOrPopover } from './TaskEditor'
import { TaskRow } from './TaskRow'
import { submitQuickAdd, type QuickAddTargets } from './quickAdd'

export interface AddTaskRowProps {
  /** The date a typed task gets when the text names none (null: unscheduled). */
  date: string | null
  today: string
  actions: QuickAddTargets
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

function AddField({ date, today, actions }: AddTaskRowProps) {
  const t = useT()
  const errorId = 'qy-add' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [text, setText] = useState('')
  const [tooLong, setTooLong] = useState(false)
  const field = useRef<HTMLTextAreaElement>(null)
  const latest = useRef({ text, date, today, actions })
  latest.current = { text, date, today, actions }

  /** Submits the text; answers false when it must stay (too long). */
  const submit = (): boolean => {
    const { text, date, today, actions } = latest.current
    const outcome = submitQuickAdd(text, today, date, actions)
    if (outcome === 'tooLong') {
      setTooLong(true)
      return false
    }
    setText('')
    setTooLong(false)
    requestAnimationFrame(() => autosizeTextArea(field.current))
    return true
  }
  const submitRef = useRef(submit)
  submitRef.current = submit

  useLayoutEffect(() => {
    field.current?.focus({ preventScroll: true })
    autosizeTextArea(field.current)
  }, [])

  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (insideRowOrPopover(e.target, ADD_ROW_ID)) return
      if (submitRef.current()) closeAddRow()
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
    submit()
  }

  return (
    <div className="qy-addrow__edit">
      <textarea
        ref={field}
        rows={1}
        className="qy-addrow__field"
        placeholder={t('task.add')}
        aria-label={t('task.addAria')}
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

export function AddTaskRow(props: AddTaskRowProps) {
  const t = useT()
  const editing = useStore(selectionStore, (s) => s.editing === ADD_ROW_ID)
  const open = useOpenPress(editing ? undefined : openAddRow)
  return (
    <div className="qy-addrow" data-row-id={ADD_ROW_ID} data-editing={editing ? '' : undefined} {...open}>
      <TaskRow
        kind="oneoff"
        title=""
        note=""
        startTime={null}
        endTime={null}
        band={<Plus className="qy-addrow__plus" size={16} strokeWidth={1.5} aria-hidden="true" />}
        body={
          editing ? (
            <AddField {...props} />
          ) : (
            <button type="button" className="qy-addrow__button">
              {t('task.add')}
            </button>
          )
        }
      />
    </div>
  )
}
