// The sidebar's month calendar: marks for days with tasks or a note, a click goes to the day, and
// the arrow keys move a roving focus without changing the selected day.
import { useEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react'
import { useStore } from 'zustand'
import { AnimatePresence, motion } from 'motion/react'
import { monthGridRange } from '../calendar'
import { ExitInPlace, MonthGrid } from '../components'
import { dayCache, useSettings } from '../data'
import { useT } from '../i18n'
import { durations, easings, spring, useReducedMotion } from '../prefs'
import { navStore } from '../stores'
import { calendarMove, focusCandidate, markOf } from './calendarNav'
import { useSelectionDiscSlide } from './selectionDisc'
import './sidebar.css'

export function MonthCalendar() {
  const t = useT()
  const reduced = useReducedMotion()
  const weekStart = useSettings((s) => s.settings.weekStart)
  const selected = useStore(navStore, (s) => s.date)
  const today = useStore(navStore, (s) => s.today)
  const month = useStore(navStore, (s) => s.calMonth)
  const { from, to } = monthGridRange(month, weekStart)
  const summaries = dayCache.useSummaries(from, to)
  const [last, setLast] = useState<string | null>(null)
  const focusWanted = useRef(false)
  const gridRef = useRef<HTMLDivElement>(null)
  const candidate = focusCandidate({ last, selected, today, month, weekStart })

  const monthKey = `${month}:${weekStart}`
  const dayButton = (date: string) => gridRef.current?.querySelector<HTMLButtonElement>(`[data-body="${monthKey}"] [data-date="${date}"]`)
  useEffect(() => {
    if (!focusWanted.current || !last) return
    focusWanted.current = false
    dayButton(last)?.focus({ preventScroll: true })
  }, [last, monthKey])

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.altKey || e.metaKey || e.ctrlKey) return
    const focused = (e.target as HTMLElement).dataset?.date
    if (!focused) return
    const move = calendarMove(e.key, focused, month, weekStart)
    if (!move) return
    e.preventDefault()
    e.stopPropagation()
    const nav = navStore.getState()
    if (move.monthStep) nav.stepMonth(move.monthStep)
    else if (move.month !== month) nav.showMonth(move.month)
    focusWanted.current = true
    setLast(move.date)
    if (move.date === last && move.month === month) dayButton(move.date)?.focus({ preventScroll: true })
  }

  const onBlur = (e: FocusEvent<HTMLDivElement>) => {
    const next = e.relatedTarget as Node | null
    if (!next || !e.currentTarget.contains(next)) setLast(null)
  }

  // A new month's days replace the old ones. With motion the old month fades out where it was (out
  // of the flow, held in place by ExitInPlace's inline styles, no style sheet) while the new one
  // enters; under reduced motion the same body just takes the new month's days, so nothing leaves.
  const bodyKey = reduced ? 'days' : `${month}:${weekStart}`
  const body = reduced
    ? { initial: false as const }
    : {
        initial: { opacity: 0, filter: 'blur(6px)' },
        animate: { opacity: 1, filter: 'blur(0px)', transition: { duration: durations.base, ease: easings.out }, transitionEnd: { filter: 'none' } },
        exit: { opacity: 0, transition: { duration: durations.base, ease: easings.out } },
      }
  const disc = useSelectionDiscSlide({ grid: gridRef, selected, month, weekStart, reduced, transition: spring })

  return (
    <section className="qy-sidecal" aria-label={t('cal.label')}>
      <MonthGrid
        month={month}
        weekStart={weekStart}
        selected={selected}
        today={today}
        active={candidate}
        labelId="qy-cal-month"
        gridRef={gridRef}
        onStepMonth={(step) => navStore.getState().stepMonth(step)}
        onPick={(date) => {
          setLast(date)
          navStore.getState().goToDate(date)
        }}
        onKeyDown={onKeyDown}
        onBlur={onBlur}
        mark={(date) => markOf(summaries[date])}
        disc={(day) => (
          <>
            {day.selected ? <motion.span className="qy-cal__sel" style={disc} /> : null}
            {day.today ? <span className="qy-cal__ring" data-around={day.selected ? '' : undefined} /> : null}
          </>
        )}
        weeks={(rows) => (
          <AnimatePresence initial={false}>
            <ExitInPlace key={bodyKey}>
              <motion.div data-body={monthKey} role="rowgroup" className="qy-cal__body" {...body}>
                {rows}
              </motion.div>
            </ExitInPlace>
          </AnimatePresence>
        )}
      />
    </section>
  )
}
