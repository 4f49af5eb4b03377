// A task bound to its row: selection, editing, running-now and the toggle flash come from the
// stores, each read as a yes-or-no answer so that a row re-renders only when its own answer changes.
import { memo, useEffect, useRef } from 'react'
import { useStore } from 'zustand'
import type { Task } from '../backend'
import { shortcutFor } from '../actions'
import { clockStore, isNow, navStore, selectionStore } from '../stores'
import { readToggleFlash, recordToggleFlash } from './flash'
import { TaskEditor, type EditorActions } from './TaskEditor'
import { TaskRow } from './TaskRow'

/** What a row needs of the task actions. */
export interface RowActions extends EditorActions {
  toggleTask(id: string): unknown
}

interface TaskRowItemProps {
  task: Task
  age?: number | null
  lifted?: boolean
  /** In its exit animation: drawn inert. */
  leaving?: boolean
  actions: RowActions
}

function sameTask(a: Task, b: Task): boolean {
  if (a === b) return true
  for (const k of Object.keys(a) as (keyof Task)[]) if (a[k] !== b[k]) return false
  return true
}

function TaskRowItemView({ task, age, lifted, leaving, actions }: TaskRowItemProps) {
  const id = task.id
  const selected = useStore(selectionStore, (s) => s.selected === id) && !leaving
  const editing = useStore(selectionStore, (s) => s.editing === id) && !leaving
  const now = useStore(clockStore, (s) => isNow(task, s)) && !leaving
  const today = useStore(navStore, (s) => s.today)
  const flash = readToggleFlash(id)
  const ref = useRef<HTMLDivElement>(null)

  useEffect(() => {
    if (selected && !editing) ref.current?.querySelector('.qy-row')?.scrollIntoView?.({ block: 'nearest' })
  }, [selected, editing])

  const routine = task.source === 'routine'
  return (
    <div ref={ref} className="qy-row-item">
      <TaskRow
        kind={routine ? 'routine' : 'oneoff'}
        id={id}
        title={task.title}
        note={task.note}
        startTime={task.startTime}
        endTime={task.endTime}
        done={task.status === 'done'}
        age={age}
        selected={selected}
        editing={editing}
        lifted={lifted}
        now={now}
        flash={leaving ? undefined : flash}
        onToggle={
          leaving
            ? undefined
            : () => {
                recordToggleFlash(id, task.status === 'done' ? 'undone' : 'done')
                actions.toggleTask(id)
              }
        }
        onOpen={leaving ? undefined : () => selectionStore.getState().openRow(id, { select: true })}
        editor={editing ? <TaskEditor task={task} today={today} actions={actions} deleteShortcut={shortcutFor('task.delete')} /> : undefined}
      />
    </div>
  )
}

export const TaskRowItem = memo(
  TaskRowItemView,
  (a, b) => sameTask(a.task, b.task) && a.age === b.age && a.lifted === b.lifted && a.leaving === b.leaving && a.actions === b.actions,
)
