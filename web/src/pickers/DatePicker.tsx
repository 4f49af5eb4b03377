// The date popover: a month grid, moved by the arrow keys and Page Up / Page Down, picking a day
// on click or Enter.
import { useEffect, useRef, useState, type RefObject } from 'react'
import { addMonths, monthOf } from '../calendar'
import { cycleFocus, isEnterKey, MonthGrid, Popover } from '../components'
import { useSettings } from '../data'
import { useT } from '../i18n'
import { pickerMove, type PickerCursor } from './dateMoves'
import './pickers.css'

interface DatePickerProps {
  value: string | null
  today: string
  anchor: RefObject<HTMLElement | null>
  onPick(date: string): void
  onClose(): void
}

export function DatePicker({ value, today, anchor, onPick, onClose }: DatePickerProps) {
  const t = useT()
  const weekStart = useSettings((s) => s.settings.weekStart)
  const [cursor, setCursor] = useState<PickerCursor>(() => ({ month: monthOf(value ?? today), active: value ?? today }))
  const [placed, setPlaced] = useState(false)
  const box = useRef<HTMLDivElement | null>(null)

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
      <MonthGrid
        month={cursor.month}
        weekStart={weekStart}
        selected={value}
        today={today}
        active={cursor.active}
        onStepMonth={(step) => setCursor((c) => ({ ...c, month: addMonths(c.month, step) }))}
        onPick={onPick}
      />
    </Popover>
  )
}
