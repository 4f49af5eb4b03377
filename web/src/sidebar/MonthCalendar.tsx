// The sidebar's month calendar: marks for days with tasks or a note, a click goes to the day, and
// the arrow keys move a roving focus without changing the selected day.
import { useEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react'
import { useStore } from 'zustand'
import { AnimatePresence, motion } from 'motion/react'
import { ChevronLeft, ChevronRight } from 'lucide-react'
import { longDateLabel, monthGrid, monthGridRange, monthLabel, monthOf, weekdayHeaders } from '../calendar'
import { ExitInPlace, ICON, IconButton } from '../components'
import { dayCache, useSettings } from '../data'
import { useLocale, useT } from '../i18n'
import { durations, easings, spring, useReducedMotion } from '../prefs'
import { navStore } from '../stores'
import { calendarMove, focusCandidate, markOf } from './calendarNav'
import { useSelectionDiscSlide } from './selectionDisc'
import '../pickers/pickers.css'
import './sidebar.css'

export function MonthCalendar() {
  const t = useT()
  const locale = useLocale()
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
  const rows = monthGrid(month, weekStart)

  const label = monthLabel(month, locale)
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
      <div className="qy-cal__head">
        <span id="qy-cal-month" className="qy-cal__month" aria-live="polite">
          {label}
        </span>
        <IconButton label={t('cal.prevMonth')} bare onClick={() => navStore.getState().stepMonth(-1)}>
          <ChevronLeft {...ICON} />
        </IconButton>
        <IconButton label={t('cal.nextMonth')} bare onClick={() => navStore.getState().stepMonth(1)}>
          <ChevronRight {...ICON} />
        </IconButton>
      </div>
      <div ref={gridRef} role="grid" aria-labelledby="qy-cal-month" className="qy-cal__grid qy-sidecal__grid" onKeyDown={onKeyDown} onBlur={onBlur}>
        <div role="row" className="qy-cal__row qy-cal__row--head">
          {weekdayHeaders(weekStart, locale).map((h, i) => (
            <span key={i} role="columnheader" aria-label={h.full} className="qy-cal__wd">
              <span aria-hidden="true">{h.short}</span>
            </span>
          ))}
        </div>
        <AnimatePresence initial={false}>
          <ExitInPlace key={bodyKey}>
            <motion.div data-body={monthKey} role="rowgroup" className="qy-cal__body" {...body}>
              {rows.map((row) => (
                <div role="row" key={row[0]} className="qy-cal__row">
                  {row.map((date) => {
                    const mark = markOf(summaries[date])
                    const isSelected = date === selected
                    const isToday = date === today
                    return (
                      <button
                        key={date}
                        type="button"
                        role="gridcell"
                        data-date={date}
                        className="qy-cal__day"
                        aria-label={longDateLabel(date, locale)}
                        aria-selected={isSelected}
                        aria-current={isToday ? 'date' : undefined}
                        data-outside={monthOf(date) !== month ? '' : undefined}
                        data-mark={mark ?? undefined}
                        tabIndex={date === candidate ? 0 : -1}
                        onClick={() => {
                          setLast(date)
                          navStore.getState().goToDate(date)
                        }}
                      >
                        <span className="qy-cal__disc">
                          {isSelected ? (
                            <motion.span className="qy-cal__sel" style={disc} />
                          ) : null}
                          {isToday ? (
                            <span className="qy-cal__ring" data-around={isSelected ? '' : undefined} />
                          ) : null}
                          <span className="qy-cal__num">{Number(date.slice(8))}</span>
                        </span>
                        <span className="qy-cal__mark" aria-hidden="true" />
                      </button>
                    )
                  })}
                </div>
              ))}
            </motion.div>
          </ExitInPlace>
        </AnimatePresence>
      </div>
    </section>
  )
}
