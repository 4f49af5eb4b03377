// The time popover: a column of start times and a column of end times, each a list box with a
// keyboard cursor, plus Clear. Digits jump to an hour.
import { memo, useCallback, useEffect, useId, useMemo, useRef, useState, type RefObject } from 'react'
import { cycleFocus, Popover } from '../components'
import { useT } from '../i18n'
import {
  NO_TYPE_AHEAD,
  chooseEnd,
  chooseStart,
  endOptions,
  firstOfHour,
  startOptions,
  typeDigit,
  type EndOption,
  type TimeValue,
} from './timeOptions'
import './pickers.css'

interface TimePickerProps {
  value: TimeValue
  anchor: RefObject<HTMLElement | null>
  onChange(value: TimeValue): void
  onClose(): void
}

/** Keeps the option at `index` in view with up to 4 px of margin (`centre`: in the middle). */
function scrollToOption(list: HTMLElement | null, index: number, centre: boolean): void {
  const option = list?.children[index] as HTMLElement | undefined
  if (!list || !option) return
  // The option's place in the list's scrolled content, measured from the list itself (its offset
  // would be measured from the popover, the nearest positioned box).
  const top = option.getBoundingClientRect().top - list.getBoundingClientRect().top - list.clientTop + list.scrollTop
  const bottom = top + option.offsetHeight
  if (centre) {
    list.scrollTop = Math.max(0, top - (list.clientHeight - option.offsetHeight) / 2)
    return
  }
  const margin = Math.min(4, Math.max(0, (list.clientHeight - option.offsetHeight) / 2))
  if (top - margin < list.scrollTop) list.scrollTop = top - margin
  else if (bottom + margin > list.scrollTop + list.clientHeight) list.scrollTop = bottom + margin - list.clientHeight
}

const optionKey = (o: EndOption) => (o === null ? 'none' : o.replace(':', ''))

interface OptionsProps {
  idPrefix: string
  options: readonly EndOption[]
  active: number
  selected: EndOption
  noneLabel: string
  onPick(index: number): void
}

/** The options of one column; drawn again only when they or the cursor change. */
const Options = memo(function Options({ idPrefix, options, active, selected, noneLabel, onPick }: OptionsProps) {
  return (
    <>
      {options.map((o, i) => (
        <div
          key={optionKey(o)}
          id={`${idPrefix}-${optionKey(o)}`}
          role="option"
          aria-selected={o === selected}
          data-active={i === active ? '' : undefined}
          className="qy-time__option"
          onPointerDown={(e) => e.preventDefault()}
          onClick={() => onPick(i)}
        >
          {o === null ? noneLabel : o}
        </div>
      ))}
    </>
  )
})

export function TimePicker({ value, anchor, onChange, onClose }: TimePickerProps) {
  const t = useT()
  const uid = 'qy-tp' + useId().replace(/[^A-Za-z0-9]/g, '')
  const [opening] = useState(value)
  const starts = useMemo(() => startOptions(opening.start, value.start), [opening.start, value.start])
  const ends = useMemo(() => endOptions(value.start, opening.end, value.end), [value.start, opening.end, value.end])
  const endEnabled = ends.length > 0
  const [activeStart, setActiveStart] = useState(() => {
    const i = starts.indexOf(value.start ?? '09:00')
    return i < 0 ? 0 : i
  })
  const [activeEnd, setActiveEnd] = useState(() => Math.max(0, ends.indexOf(value.end)))
  const typed = useRef(NO_TYPE_AHEAD)
  const box = useRef<HTMLDivElement | null>(null)
  const startList = useRef<HTMLDivElement>(null)
  const endList = useRef<HTMLDivElement>(null)

  // A new start puts the end column's cursor back on the value's end.
  const lastStart = useRef(value.start)
  useEffect(() => {
    if (lastStart.current === value.start) return
    lastStart.current = value.start
    const i = Math.max(0, endOptions(value.start, opening.end, value.end).indexOf(value.end))
    setActiveEnd(i)
    scrollToOption(endList.current, i, true)
  }, [value.start, value.end, opening.end])

  const latest = useRef({ value, starts, ends, onChange })
  latest.current = { value, starts, ends, onChange }
  const pickStart = useCallback((i: number) => {
    const { value, starts, onChange } = latest.current
    setActiveStart(i)
    onChange(chooseStart(value, starts[i]))
  }, [])
  const pickEnd = useCallback((i: number) => {
    const { value, ends, onChange } = latest.current
    setActiveEnd(i)
    onChange(chooseEnd(value, ends[i]))
  }, [])
  const clickStart = useCallback((i: number) => {
    startList.current?.focus({ preventScroll: true })
    pickStart(i)
  }, [pickStart])
  const clickEnd = useCallback((i: number) => {
    endList.current?.focus({ preventScroll: true })
    pickEnd(i)
  }, [pickEnd])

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
    if (focus instanceof HTMLButtonElement && el.contains(focus)) {
      // Enter and Space press the focused button; other keys keep their default.
      return
    }
    const inEnd = endEnabled && focus === endList.current
    const count = inEnd ? ends.length : starts.length
    const active = inEnd ? activeEnd : activeStart
    const setActive = (i: number) => {
      if (inEnd) setActiveEnd(i)
      else setActiveStart(i)
      scrollToOption(inEnd ? endList.current : startList.current, i, false)
    }
    let handled = true
    const plain = !e.metaKey && !e.ctrlKey && !e.altKey
    if (e.key === 'ArrowUp') setActive(Math.max(0, active - 1))
    else if (e.key === 'ArrowDown') setActive(Math.min(count - 1, active + 1))
    else if (e.key === 'Home') setActive(0)
    else if (e.key === 'End') setActive(count - 1)
    else if (e.key === ' ' || e.key === 'Enter') {
      if (inEnd) pickEnd(active)
      else pickStart(active)
      if (e.key === 'Enter') onClose()
    } else if (plain && /^[0-9]$/.test(e.key)) {
      const next = typeDigit(typed.current, e.key, performance.now())
      typed.current = next.state
      const i = firstOfHour(inEnd ? ends : starts, next.hour)
      if (i >= 0) setActive(i)
    } else handled = false
    if (handled) {
      e.preventDefault()
      if (!inEnd && focus !== startList.current && e.key !== 'Enter') startList.current?.focus({ preventScroll: true })
      return
    }
    if (!focusInside && !e.metaKey && !e.ctrlKey) e.preventDefault()
  }

  const column = (kind: 's' | 'e') => {
    const isEnd = kind === 'e'
    const options: EndOption[] = isEnd ? ends : starts
    const active = isEnd ? activeEnd : activeStart
    const selected = isEnd ? value.end : value.start
    const label = t(isEnd ? 'time.end' : 'time.start')
    const disabled = isEnd && !endEnabled
    return (
      <div className="qy-time__col">
        <span className="vn-label qy-time__label" id={`${uid}-${kind}-label`}>
          {label}
        </span>
        <div
          ref={isEnd ? endList : startList}
          role="listbox"
          aria-labelledby={`${uid}-${kind}-label`}
          aria-disabled={disabled || undefined}
          aria-activedescendant={options.length ? `${uid}-${kind}-${optionKey(options[active] ?? null)}` : undefined}
          tabIndex={disabled ? -1 : 0}
          className="qy-time__list"
        >
          <Options
            idPrefix={`${uid}-${kind}`}
            options={options}
            active={active}
            selected={selected}
            noneLabel={t('time.none')}
            onPick={isEnd ? clickEnd : clickStart}
          />
        </div>
      </div>
    )
  }

  return (
    <Popover
      anchor={anchor}
      label={t('edit.time')}
      className="qy-timepicker"
      onClose={onClose}
      onKey={onKey}
      onPlaced={(el) => {
        box.current = el
        scrollToOption(startList.current, activeStart, true)
        scrollToOption(endList.current, activeEnd, true)
        startList.current?.focus({ preventScroll: true })
      }}
    >
      <div className="qy-time__cols">
        {column('s')}
        {column('e')}
      </div>
      <div className="qy-time__foot">
        <button
          type="button"
          className="vn-btn vn-btn--sm"
          onClick={() => {
            onChange({ start: null, end: null })
            onClose()
          }}
        >
          {t('time.clear')}
        </button>
      </div>
    </Popover>
  )
}
