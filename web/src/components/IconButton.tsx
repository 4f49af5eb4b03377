// The small round icon button of the views.
import './components.css'
import type { ReactNode } from 'react'

interface IconButtonProps {
  label: string
  /** Shortcut text shown in the tooltip after the label. */
  shortcut?: string | null
  /** Makes it a toggle button. */
  pressed?: boolean
  disabled?: boolean
  /** No border until hovered. */
  bare?: boolean
  className?: string
  onClick?: () => void
  children: ReactNode
}

function tooltipText(label: string, shortcut?: string | null): string {
  return shortcut ? `${label}  ${shortcut}` : label
}

export function IconButton({ label, shortcut, pressed, disabled, bare, className, onClick, children }: IconButtonProps) {
  const classes = ['vn-iconbtn', 'vn-iconbtn--sm', bare ? 'vn-iconbtn--bare' : 'vn-iconbtn--quiet', 'qy-iconbtn', className].filter(Boolean).join(' ')
  return (
    <button
      type="button"
      className={classes}
      aria-label={label}
      title={tooltipText(label, shortcut)}
      aria-pressed={pressed === undefined ? undefined : pressed}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  )
}

/** Props every line icon of the views takes. */
export const ICON = { size: 14, strokeWidth: 1.5, 'aria-hidden': true } as const
