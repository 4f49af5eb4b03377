// A choice of one value among a few: a radio group of tag-styled buttons whose choice follows the
// focus under the arrow keys. The options are real buttons, so Space and Enter on them press the
// option and never reach the page's row actions.
import './components.css'
import { useRef, type KeyboardEvent } from 'react'

export interface SegmentedOption<V extends string | number> {
  value: V
  label: string
  lang?: string
}

interface SegmentedControlProps<V extends string | number> {
  value: V
  options: readonly SegmentedOption<V>[]
  onChange(value: V): void
  label?: string
  labelledBy?: string
  className?: string
}

/** The option index a key moves to from `index`, or undefined for other keys. */
export function segmentTarget(key: string, index: number, count: number): number | undefined {
  if (count === 0) return undefined
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count
    case 'Home':
      return 0
    case 'End':
      return count - 1
    default:
      return undefined
  }
}

export function SegmentedControl<V extends string | number>({ value, options, onChange, label, labelledBy, className }: SegmentedControlProps<V>) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([])
  const checked = options.findIndex((o) => o.value === value)
  const tabStop = checked < 0 ? 0 : checked
  const choose = (v: V) => {
    if (v !== value) onChange(v)
  }
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const focused = buttons.current.findIndex((b) => b === document.activeElement)
    const target = segmentTarget(e.key, focused < 0 ? tabStop : focused, options.length)
    if (target === undefined) return
    e.preventDefault()
    e.stopPropagation()
    buttons.current[target]?.focus()
    choose(options[target].value)
  }
  return (
    <div
      role="radiogroup"
      aria-label={labelledBy ? undefined : label}
      aria-labelledby={labelledBy}
      className={['vn-segmented', 'qy-segmented', className].filter(Boolean).join(' ')}
      onKeyDown={onKeyDown}
    >
      {options.map((o, i) => (
        <button
          key={String(o.value)}
          ref={(el) => {
            buttons.current[i] = el
          }}
          type="button"
          role="radio"
          className="vn-tag vn-tag--quiet"
          aria-checked={o.value === value}
          tabIndex={i === tabStop ? 0 : -1}
          lang={o.lang}
          onClick={() => choose(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  )
}
