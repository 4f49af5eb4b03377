// The month calendar's selection disc slides from the day left to the day chosen. The slide is a
// transform worked out from the grid: the two days' columns and rows in the month's seven-column
// grid times the cells' pitch, which is read when the grid is laid out anyway (a resize
// observation), never in the middle of a day switch. Nothing of the page's layout is measured for
// it, so the switch costs the calendar no layout of its own.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react'
import { animate, useMotionValue, type MotionValue, type Transition } from 'motion/react'
import { dayNumber, monthGridRange, type WeekStart } from '../calendar'

/** Where one cell of the month grid starts after another, in pixels. */
interface CellPitch {
  col: number
  row: number
}

/**
 * How far, in cells, the day left lies from the day chosen in the month's grid (columns right,
 * rows down), or null when the day left is not in that grid (no disc to slide from there).
 */
export function cellsBetween(left: string, chosen: string, month: string, weekStart: WeekStart): { cols: number; rows: number } | null {
  const start = dayNumber(monthGridRange(month, weekStart).from)
  const at = (date: string) => {
    const i = dayNumber(date) - start
    return i >= 0 && i < 42 ? { col: i % 7, row: Math.floor(i / 7) } : null
  }
  const a = at(left)
  const b = at(chosen)
  if (!a || !b) return null
  return { cols: a.col - b.col, rows: a.row - b.row }
}

/**
 * The pitch of the grid's cells from the laid-out grid: the first row's first two days and the
 * second row's first day. Null while the grid has no such cells laid out.
 */
function readCellPitch(grid: ParentNode): CellPitch | null {
  const rows = grid.querySelectorAll<HTMLElement>('[role="rowgroup"] [role="row"]')
  if (rows.length < 2) return null
  const a = rows[0].children[0] as HTMLElement | undefined
  const b = rows[0].children[1] as HTMLElement | undefined
  const c = rows[1].children[0] as HTMLElement | undefined
  if (!a || !b || !c) return null
  const first = a.getBoundingClientRect()
  const col = b.getBoundingClientRect().left - first.left
  const row = c.getBoundingClientRect().top - first.top
  return col > 0 && row > 0 ? { col, row } : null
}

interface DiscSlideOptions {
  grid: RefObject<HTMLElement | null>
  selected: string
  month: string
  /** With `month`, the grid shown: when either changes, the disc does not slide. */
  weekStart: WeekStart
  reduced: boolean
  transition: Transition
}

/**
 * The disc's offset from its cell: motion values to put on the disc's style. When the selected
 * day changes within the same month body, the offset jumps to where the day left is drawn (plus
 * any slide still under way) and goes back to zero with the transition. Under reduced motion, or
 * when the month shown changes, the disc is simply at its cell.
 */
export function useSelectionDiscSlide({ grid, selected, month, weekStart, reduced, transition }: DiscSlideOptions): {
  x: MotionValue<number>
  y: MotionValue<number>
} {
  const x = useMotionValue(0)
  const y = useMotionValue(0)
  const pitch = useRef<CellPitch | null>(null)
  const shown = useRef<{ date: string; key: string } | null>(null)

  // The cells are read in the frame after the grid's size changed, when it is laid out anyway. Not
  // in the observer's callback itself: a read there that finds the layout changed again (a font
  // arriving, say) leaves notifications undelivered, which the browser reports as a page error.
  useEffect(() => {
    const el = grid.current
    if (!el || typeof ResizeObserver === 'undefined') return
    let frame = 0
    const observer = new ResizeObserver(() => {
      if (frame) return
      frame = requestAnimationFrame(() => {
        frame = 0
        pitch.current = readCellPitch(el) ?? pitch.current
      })
    })
    observer.observe(el)
    return () => {
      cancelAnimationFrame(frame)
      observer.disconnect()
    }
  }, [grid])

  useLayoutEffect(() => {
    const was = shown.current
    const gridKey = `${month}:${weekStart}`
    shown.current = { date: selected, key: gridKey }
    if (!was || was.date === selected) return
    const cells = was.key === gridKey && !reduced ? cellsBetween(was.date, selected, month, weekStart) : null
    const p = pitch.current
    if (!cells || !p) {
      x.jump(0)
      y.jump(0)
      return
    }
    x.jump(x.get() + cells.cols * p.col)
    y.jump(y.get() + cells.rows * p.row)
    animate(x, 0, transition)
    animate(y, 0, transition)
  }, [selected, reduced, month, weekStart, transition, x, y])

  return { x, y }
}
