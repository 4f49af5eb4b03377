// The routines view's last row: one line of text becomes a routine (its repeat phrase and times are
// read, never a date), whose editor opens at once so that its days can be set.
import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react'
import { useStore } from 'zustand'
import { Plus } from 'lucide-react'
import { isComposing, isEnterKey } from '../components/keys'
import { useT } from '../i18n'
import { autosizeTextArea, insideRowOrPopover, oneLine, openAddRow, TaskRow, useOpenPress } from '../rows'
import { navStore } from '../stores/nav'
import { ADD_ROW_ID, selectionStore } from '../stores/selection'
import { submitRoutineLine, type AddRoutineOutcome, type AddRoutineTarget } from './cadence'

function closeAddRow(): void {
  if (selectionStore.getState().editing === ADD_ROW_ID) selectionStore.getState().edit(null)
}

function AddField({ target }: { target: AddRoutineTarget }) {
  const t = useT()
  const errorId = 'qy-ar' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [text, setText] = useState('')
  const [tooLong, setTooLong] = useState(false)
  const field = useRef<HTMLTextAreaElement>(null)
  const latest = useRef({ text, target })
  latest.current = { text, target }

  /** Submits the text; answers what happened (a title that is too long stays in the field). */
  const submit = (): AddRoutineOutcome => {
    const outcome = submitRoutineLine(latest.current.text, navStore.getState().today, latest.current.target)
    if (outcome.kind === 'tooLong') {
      setTooLong(true)
      return outcome
    }
    setText('')
    setTooLong(false)
    return outcome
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
      if (submitRef.current().kind !== 'tooLong') closeAddRow()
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
    const outcome = submit()
    if (outcome.kind === 'empty') closeAddRow()
    else if (outcome.kind === 'added' && selectionStore.getState().editing === ADD_ROW_ID) selectionStore.getState().edit(outcome.id)
  }

  return (
    <div className="qy-addrow__edit">
      <textarea
        ref={field}
        rows={1}
        className="qy-addrow__field"
        placeholder={t('routines.add')}
        aria-label={t('routines.addAria')}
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

export function AddRoutineRow({ target }: { target: AddRoutineTarget }) {
  const t = useT()
  const editing = useStore(selectionStore, (s) => s.editing === ADD_ROW_ID)
  const open = useOpenPress(editing ? undefined : openAddRow)
  return (
    <div className="qy-addrow" data-row-id={ADD_ROW_ID} data-editing={editing ? '' : undefined} {...open}>
      <TaskRow
        kind="routine"
        title=""
        note=""
        startTime={null}
        endTime={null}
        band={<Plus className="qy-addrow__plus" size={16} strokeWidth={1.5} aria-hidden="true" />}
        body={
          editing ? (
            <AddField target={target} />
          ) : (
            <button type="button" className="qy-addrow__button">
              {t('routines.add')}
            </button>
          )
        }
      />
    </div>
  )
}
