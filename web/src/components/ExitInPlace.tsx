// Keeps a leaving child of AnimatePresence where it was for the length of its exit, out of the
// flow, so that the child entering in its place lays out as if it were alone. The leaving element
// gets inline styles (position absolute at its offset and size within its offset parent) that go
// again if it comes back. Unlike the library's "popLayout" mode this adds no style sheet to the
// document: the desktop window's web engine keeps memory from every style sheet it has seen, even
// one removed at once, so a sheet per view switch, toast or month change adds up.
import { Component, cloneElement, useCallback, useLayoutEffect, useRef, type ReactElement, type ReactNode, type Ref } from 'react'
import { useIsPresent } from 'motion/react'

/** Where an element sits, measured before it leaves the flow. */
export interface PlacedBox {
  /** Border-box offsets within the offset parent. */
  top: number
  left: number
  /** The computed width and height (the element's own box sizing). */
  width: number
  height: number
  /** The element's position on the page, its scroll containers' scroll added. */
  at: readonly [number, number]
}

/**
 * The element's viewport position plus the scroll of every container it scrolls in, up to the
 * first fixed one: a container clamping its scroll as content goes does not read as a move.
 */
function pagePoint(element: HTMLElement): [number, number] {
  const rect = element.getBoundingClientRect()
  let x = rect.left
  let y = rect.top
  for (let node = element.parentElement; node; node = node.parentElement) {
    x += node.scrollLeft
    y += node.scrollTop
    if (getComputedStyle(node).position === 'fixed') break
  }
  return [x, y]
}

function measurePlace(element: HTMLElement): PlacedBox {
  const style = getComputedStyle(element)
  return {
    top: element.offsetTop,
    left: element.offsetLeft,
    width: parseFloat(style.width),
    height: parseFloat(style.height),
    at: pagePoint(element),
  }
}

const PINNED = ['position', 'top', 'left', 'width', 'height'] as const

/**
 * Takes `element` out of the flow at `box`, then moves it back by however far it drifted when it
 * left (a margin, or a parent that shrank around what stays). Answers the undo, which puts the
 * element's own inline values back.
 */
export function pinInPlace(element: HTMLElement, box: PlacedBox): () => void {
  const s = element.style
  const before = PINNED.map((p) => [s.getPropertyValue(p), s.getPropertyPriority(p)] as const)
  const place = (top: number, left: number) => {
    s.setProperty('position', 'absolute', 'important')
    s.setProperty('top', `${top}px`, 'important')
    s.setProperty('left', `${left}px`, 'important')
    s.setProperty('width', `${box.width}px`, 'important')
    s.setProperty('height', `${box.height}px`, 'important')
  }
  place(box.top, box.left)
  const [x, y] = pagePoint(element)
  const dx = box.at[0] - x
  const dy = box.at[1] - y
  if (dx || dy) place(box.top + dy, box.left + dx)
  return () => {
    PINNED.forEach((p, i) => {
      const [value, priority] = before[i]
      if (value) s.setProperty(p, value, priority)
      else s.removeProperty(p)
    })
  }
}

/** Takes the measurement in the commit where the child starts leaving, before the DOM changes. */
class MeasureOnLeave extends Component<{ leaving: boolean; measure: () => void; children: ReactNode }> {
  getSnapshotBeforeUpdate(prev: { leaving: boolean }) {
    if (this.props.leaving && !prev.leaving) this.props.measure()
    return null
  }
  componentDidUpdate() {}
  render() {
    return this.props.children
  }
}

type RefChild = ReactElement<{ ref?: Ref<HTMLElement> }>

export function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === 'function') ref(value)
  else if (ref) (ref as { current: T | null }).current = value
}

/**
 * The keyed child of an AnimatePresence (in its default "sync" mode). `children` is one element
 * that takes a ref to its DOM element (a motion element, or a component passing `ref` on); its own
 * ref still gets the element.
 */
export function ExitInPlace({ children }: { children: RefChild }) {
  const present = useIsPresent()
  const element = useRef<HTMLElement | null>(null)
  const box = useRef<PlacedBox | null>(null)
  const childRef = children.props.ref
  const ref = useCallback(
    (node: HTMLElement | null) => {
      element.current = node
      assignRef(childRef, node)
    },
    [childRef],
  )
  const measure = useCallback(() => {
    box.current = element.current ? measurePlace(element.current) : null
  }, [])
  useLayoutEffect(() => {
    const el = element.current
    const b = box.current
    if (present || !el || !b || !b.width || !b.height) return
    return pinInPlace(el, b)
  }, [present])
  return (
    <MeasureOnLeave leaving={!present} measure={measure}>
      {cloneElement(children, { ref })}
    </MeasureOnLeave>
  )
}
