// The month grid of the sidebar calendar and the date picker: the month's name with its previous
// and next buttons, a header row with the weekdays, then six weeks of day buttons from the week's
// first day. The caller keeps the shown month and the active day, handles the keys and moves the
// focus; the grid marks the days and puts the active day's button alone in the tab order.
import type { FocusEvent, KeyboardEvent, ReactNode, Ref } from 'react'
import { ChevronLeft, ChevronRight } from 'lucide-react'
import { longDateLabel, monthGrid, monthLabel, monthOf, weekdayHeaders, type WeekStart } from '../calendar'
import { useLocale, useT } from '../i18n'
import { ICON, IconButton } from './IconButton'
import './monthGrid.css'

/** One day of the grid, as its disc is drawn. */
interface GridDay {
  date: string
  selected: boolean
  today: boolean
}

export interface MonthGridProps {
  /** The shown month, "YYYY-MM". */
  month: string
  weekStart: WeekStart
  /** The day marked selected; null for none. */
  selected: string | null
  today: string
  /** The one day button in the tab order. */
  active: string
  /** The month name's element id, naming the grid; without it the grid carries the name itself. */
  labelId?: string
  gridRef?: Ref<HTMLDivElement>
  onStepMonth(step: -1 | 1): void
  onPick(date: string): void
  onKeyDown?(e: KeyboardEvent<HTMLDivElement>): void
  onBlur?(e: FocusEvent<HTMLDivElement>): void
  /** A day's mark (data-mark) shown as a dot under its disc; without it no day has a dot. */
  mark?(date: string): string | null
  /** Drawn in a day's disc behind its number. */
  disc?(day: GridDay): ReactNode
  /** Holds the six weeks (to let one month's weeks give way to the next's); without it they stand in the grid. */
  weeks?(rows: ReactNode): ReactNode
}

export function MonthGrid(props: MonthGridProps) {
  const { month, weekStart, selected, today, active, labelId, mark, disc } = props
  const t = useT()
  const locale = useLocale()
  const label = monthLabel(month, locale)
  const rows = monthGrid(month, weekStart).map((row) => (
    <div role="row" key={row[0]} className="qy-cal__row">
      {row.map((date) => {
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
            data-mark={mark?.(date) ?? undefined}
            tabIndex={date === active ? 0 : -1}
            onClick={() => props.onPick(date)}
          >
            <span className="qy-cal__disc">
              {disc?.({ date, selected: isSelected, today: isToday })}
              <span className="qy-cal__num">{Number(date.slice(8))}</span>
            </span>
            {mark ? <span className="qy-cal__mark" aria-hidden="true" /> : null}
          </button>
        )
      })}
    </div>
  ))

  return (
    <>
      <div className="qy-cal__head">
        <span id={labelId} className="qy-cal__month" aria-live="polite">
          {label}
        </span>
        <IconButton label={t('cal.prevMonth')} bare onClick={() => props.onStepMonth(-1)}>
          <ChevronLeft {...ICON} />
        </IconButton>
        <IconButton label={t('cal.nextMonth')} bare onClick={() => props.onStepMonth(1)}>
          <ChevronRight {...ICON} />
        </IconButton>
      </div>
      <div
        ref={props.gridRef}
        role="grid"
        aria-labelledby={labelId}
        aria-label={labelId ? undefined : label}
        className="qy-cal__grid"
        onKeyDown={props.onKeyDown}
        onBlur={props.onBlur}
      >
        <div role="row" className="qy-cal__row qy-cal__row--head">
          {weekdayHeaders(weekStart, locale).map((h, i) => (
            <span key={i} role="columnheader" aria-label={h.full} className="qy-cal__wd">
              <span aria-hidden="true">{h.short}</span>
            </span>
          ))}
        </div>
        {props.weeks ? props.weeks(rows) : rows}
      </div>
    </>
  )
}
