// Where a popover goes: under its anchor, or above it when it would leave the window at the bottom
// and there is room above; never closer than 8 px to the window's left and right edges.

interface Box {
  left: number
  top: number
  bottom: number
}

interface Size {
  width: number
  height: number
}

const POPOVER_MARGIN = 8

export function placePopover(anchor: Box | null, popover: Size, viewport: Size): { left: number; top: number } {
  if (!anchor) return { left: 0, top: 0 }
  const m = POPOVER_MARGIN
  const left = Math.max(m, Math.min(anchor.left, viewport.width - popover.width - m))
  const below = anchor.bottom + m
  const above = anchor.top - m - popover.height
  const top = below + popover.height > viewport.height - m && above >= m ? above : below
  return { left, top }
}
