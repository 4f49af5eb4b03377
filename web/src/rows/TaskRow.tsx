// The drawn row of a task or a routine: checkbox, time, title with the note's first line, overdue
// badge and the running-now dot (a routine of the routines view: its round box, and how it repeats
// at the right). The editor replaces the body while editing.
import { memo, useLayoutEffect, useRef, useState, type ReactNode } from 'react'
import { Check, Clock } from 'lucide-react'
import { useT } from '../i18n'
import { useReducedMotion } from '../prefs'
import { timeText } from '../pickers'
import type { FlashKind } from './flash'
import { useOpenPress } from './openPress'
import { overdueText } from './rowSummary'
import './rows.css'

export interface TaskRowProps {
  kind: 'oneoff' | 'routine'
  id?: string
  /** Whose id `id` is: a task's (data-task-id, the default) or a routine's (data-routine-id). */
  idOf?: 'task' | 'routine'
  title: string
  note: string
  startTime: string | null
  endTime: string | null
  done?: boolean
  age?: number | null
  ghost?: boolean
  selected?: boolean
  editing?: boolean
  lifted?: boolean
  now?: boolean
  flash?: FlashKind
  onToggle?: () => void
  onOpen?: () => void
  editor?: ReactNode
  /** The band's content instead of a checkbox (the add row's plus). */
  band?: ReactNode
  /** The body instead of title and note (the add row). */
  body?: ReactNode
  /**
   * The body is a button, with this class beside the body's own: a row reached by tabbing to it,
   * whose button opens it (a routine of the routines view).
   */
  bodyButton?: string
  /** Drawn at the right of the body while the row is not being edited (a routine's repetition). */
  trailing?: ReactNode
  className?: string
}

/** The first line of a note that is not blank, or nothing. */
export function firstNoteLine(note: string): string {
  for (const line of note.split(/\r\n|\r|\n/)) if (line.trim() !== '') return line.trim()
  return ''
}

const flag = (on: boolean | undefined) => (on ? '' : undefined)

function ageClass(age: number): string {
  if (age >= 7) return 'qy-row__age--ink'
  if (age >= 3) return 'qy-row__age--muted'
  return 'qy-row__age--ghost'
}

interface StrikeLine {
  left: number
  top: number
  width: number
}

/** One line across each line box of the title, growing from the left; gone after 600 ms at most. */
function useStrikeLines(active: boolean, title: React.RefObject<HTMLElement | null>, body: React.RefObject<HTMLElement | null>) {
  const [lines, setLines] = useState<StrikeLine[] | null>(null)
  useLayoutEffect(() => {
    if (!active || !title.current || !body.current) return
    const range = document.createRange()
    range.selectNodeContents(title.current)
    const origin = body.current.getBoundingClientRect()
    const found = [...range.getClientRects()]
      .filter((r) => r.width > 0)
      .map((r) => ({ left: r.left - origin.left, top: r.top - origin.top + r.height / 2, width: r.width }))
    if (found.length === 0) return
    setLines(found)
    const timer = setTimeout(() => setLines(null), 600)
    return () => clearTimeout(timer)
  }, [active, title, body])
  return { lines, done: () => setLines(null) }
}

export const TaskRow = memo(function TaskRow(props: TaskRowProps) {
  const t = useT()
  const reduced = useReducedMotion()
  const { kind, id, title, note, startTime, endTime, done, age, ghost, selected, editing, lifted, now, flash, onToggle, onOpen, editor } = props
  const open = useOpenPress(onOpen)
  const titleRef = useRef<HTMLSpanElement>(null)
  // The body is a div or a button (bodyButton); the ref fits either.
  const bodyRef = useRef<HTMLDivElement & HTMLButtonElement>(null)
  const strike = useStrikeLines(flash === 'done' && !!done && !reduced && !editing, titleRef, bodyRef)
  const time = timeText(startTime, endTime)
  const noteLine = firstNoteLine(note)
  const showDot = !!now && !done && !ghost && !lifted
  const Body = props.bodyButton !== undefined ? 'button' : 'div'
  const routineKind = kind === 'routine'

  let box: ReactNode
  if (props.band) box = props.band
  else if (ghost) box = <span className="qy-check qy-check--round" aria-hidden="true" />
  else
    box = (
      <button
        type="button"
        role="checkbox"
        aria-checked={!!done}
        aria-label={title}
        disabled={!onToggle}
        className={['qy-check', routineKind ? 'qy-check--round' : ''].filter(Boolean).join(' ')}
        data-flash={flash && !reduced ? flash : undefined}
        onClick={onToggle}
      >
        {done ? <Check className="qy-check__mark" size={12} strokeWidth={2} aria-hidden="true" /> : null}
      </button>
    )

  return (
    <div
      className={['qy-row', props.className].filter(Boolean).join(' ')}
      data-kind={kind}
      data-done={flag(done)}
      data-ghost={flag(ghost)}
      data-selected={flag(selected)}
      data-editing={flag(editing)}
      data-lifted={flag(lifted)}
      data-task-id={props.idOf === 'routine' ? undefined : id}
      data-routine-id={props.idOf === 'routine' ? id : undefined}
      data-row-id={id}
    >
      {showDot ? <span className="qy-row__now" role="img" aria-label={t('task.now')} /> : null}
      <span className="qy-row__band">{box}</span>
      {time && !editing ? <span className="qy-row__time">{time}</span> : null}
      {editing && editor ? (
        <div className="qy-row__body qy-row__body--editor">{editor}</div>
      ) : (
        <Body
          ref={bodyRef}
          type={props.bodyButton !== undefined ? 'button' : undefined}
          className={['qy-row__body', props.bodyButton].filter(Boolean).join(' ')}
          title={ghost ? t('task.virtual') : undefined}
          data-striking={strike.lines ? '' : undefined}
          {...open}
        >
          {props.body ?? (
            <>
              <span className="qy-row__title">
                <span ref={titleRef}>{title}</span>
              </span>
              {noteLine ? <span className="qy-row__note">{noteLine}</span> : null}
            </>
          )}
          {strike.lines?.map((l, i) => (
            <span
              key={i}
              className="qy-row__strike"
              style={{ left: l.left, top: l.top, width: l.width }}
              onAnimationEnd={i === strike.lines!.length - 1 ? strike.done : undefined}
            />
          ))}
        </Body>
      )}
      {age && age > 0 && !editing ? (
        <span className={`qy-row__age ${ageClass(age)}`} role="img" aria-label={overdueText(age, t)}>
          <Clock size={12} strokeWidth={1.5} aria-hidden="true" />
          <span aria-hidden="true">{t('task.age', { days: age })}</span>
        </span>
      ) : null}
      {editing ? null : props.trailing}
    </div>
  )
})
