// The button that shows a task's or routine's times and opens the time picker.
import { useId, useRef, useState } from 'react'
import { isComposing } from '../components'
import { useT } from '../i18n'
import { TimePicker } from './TimePicker'
import { timeText, type TimeValue } from './timeOptions'
import './pickers.css'

interface TimeFieldProps {
  start: string | null
  end: string | null
  onChange(value: TimeValue): void
}

export function TimeField({ start, end, onChange }: TimeFieldProps) {
  const t = useT()
  const valueId = 'qy-tf' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [open, setOpen] = useState(false)
  const button = useRef<HTMLButtonElement>(null)
  const text = timeText(start, end)
  const close = () => {
    setOpen(false)
    button.current?.focus({ preventScroll: true })
  }
  return (
    <>
      <button
        ref={button}
        type="button"
        className="qy-timefield"
        aria-label={t('edit.time')}
        aria-describedby={valueId}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if ((e.key === 'Enter' && !isComposing(e)) || e.key === ' ' || e.key === 'ArrowDown') {
            e.preventDefault()
            e.stopPropagation()
            setOpen(true)
          }
        }}
      >
        <span id={valueId} className={text ? undefined : 'qy-timefield__placeholder'}>
          {text || t('edit.timePlaceholder')}
        </span>
      </button>
      {open ? <TimePicker value={{ start, end }} anchor={button} onChange={onChange} onClose={close} /> : null}
    </>
  )
}
