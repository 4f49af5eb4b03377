// The date popover: a month grid, moved by the arrow keys and Page Up / Page Down, picking a day
// on click or Enter.
import { useEffect, useRef, useState, type RefObject } from 'react'
import { ChevronLeft, ChevronRight } from 'lucide-react'
import { addMonths, longDateLabel, monthGrid, monthLabel, monthOf, weekdayHeaders } from '../calendar'
import { cycleFocus, ICON, IconButton, isEnterKey, Popover } from '../components'
import { useSettings } from '../data'
import { useLocale, useT } from '../i18n'
import { pickerMove, type PickerCursor } from './dateMoves'
import './pickers.css'

export interface DatePickerProps {
  value: string | null
  today: string
  anchor: RefObject<HTMLElement | null>
  onPick(date: string): void
  onClose(): void
}

export function DatePicker({ value, today, anchor, onPick, onClose }: DatePickerProps) {
  const t = useT()
  const locale = useLocale()
  const weekStart = useSettings((s) => s.settings.weekStart)
  const [cursor, setCursor] = useState<PickerCursor>(() => ({ month: monthOf(value ?? today), active: value ?? today }))
  const [placed, setPlaced] = useState(false)
  const box = useRef<HTMLDivElement | null>(null)
  const grid = monthGrid(cursor.month, weekStart)

  const dayButton = (date: string) => box.current?.querySelector<HTMLButtonElement>(`[data-date="${date}"]`) ?? null
  useEffect(() => {
    if (placed) dayButton(cursor.active)?.focus({ preventScroll: true })
  }, [placed, cursor.active, cursor.month])

  const onKey = (e: KeyboardEvent) => {
    const el = box.current
    if (!el) return
    const focus = document.activeElement
    const focusInside = !!focus && focus !== el && el.contains(focus)
    if (e.key === 'Tab') {
      e.preventDefault()
      cycleFocus(el, e.shiftKey, focus)
      return
    }
    const plain = !e.metaKey && !e.ctrlKey && !e.altKey
    if (plain) {
      const focusedDate = focus instanceof HTMLElement && el.contains(focus) ? focus.dataset.date : undefined
      const next = pickerMove(cursor, e.key, focusedDate ?? cursor.active)
      if (next) {
        e.preventDefault()
        setCursor(next)
        return
      }
      if (isEnterKey(e)) {
        // A focused button inside is pressed by the browser itself.
        if (focusInside && focus instanceof HTMLButtonElement) return
        e.preventDefault()
        onPick(cursor.active)
        return
      }
    }
    if (!focusInside && !e.metaKey && !e.ctrlKey) e.preventDefault()
  }

  const stepMonth = (n: number) => setCursor((c) => ({ ...c, month: addMonths(c.month, n) }))
  const month = monthLabel(cursor.month, locale)
  return (
    <Popover
      anchor={anchor}
      label={t('pop.label')}
      className="qy-datepicker"
      onClose={onClose}
      onKey={onKey}
      onPlaced={(el) => {
        box.current = el
        setPlaced(true)
      }}
    >
      <div className="qy-cal__head">
        <span className="qy-cal__month" aria-live="polite">
          {month}
        </span>
        <IconButton label={t('cal.prevMonth')} bare onClick={() => stepMonth(-1)}>
          <ChevronLeft {...ICON} />
        </IconButton>
        <IconButton label={t('cal.nextMonth')} bare onClick={() => stepMonth(1)}>
          <ChevronRight {...ICON} />
        </IconButton>
      </div>
      <div role="grid" aria-label={month} className="qy-cal__grid">
        <div role="row" className="qy-cal__row qy-cal__row--head">
          {weekdayHeaders(weekStart, locale).map((h, i) => (
            <span key={i} role="columnheader" aria-label={h.full} className="qy-cal__wd">
              <span aria-hidden="true">{h.short}</span>
            </span>
          ))}
        </div>
        {grid.map((row) => (
          <div role="row" key={row[0]} className="qy-cal__row">
            {row.map((date) => (
              <button
                key={date}
                type="button"
                role="gridcell"
                data-date={date}
                className="qy-cal__day"
                aria-label={longDateLabel(date, locale)}
                aria-selected={date === value}
                aria-current={date === today ? 'date' : undefined}
                data-outside={monthOf(date) !== cursor.month ? '' : undefined}
                tabIndex={date === cursor.active ? 0 : -1}
                onClick={() => onPick(date)}
              >
                <span className="qy-cal__disc">{Number(date.slice(8))}</span>
              </button>
            ))}
          </div>
        ))}
      </div>
    </Popover>
  )
}
