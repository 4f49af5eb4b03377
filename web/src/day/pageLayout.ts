// A day page comes and goes as a whole: its rows share no layout animation with the page before
// or after it. So the row motions' layout tracking skips the update that a page's arrival or
// departure would start. Without that, the rows of the page being removed are each measured as
// they unmount (a layout of the old page in the middle of the switch), and the new page is laid
// out at once after its commit to record where its rows are, before the frame that lays it out
// anyway.
import { rootProjectionNode } from 'motion/react'

/** What this file uses of the layout tracking's root. */
export interface LayoutRoot {
  isUpdating: boolean
  updateManuallyBlocked: boolean
  blockUpdate(): void
  unblockUpdate(): void
}

/**
 * Makes the layout tracking's next update instant: no snapshots are taken and nothing is measured
 * or animated until that update has run. If none runs before the next frame (nothing with layout
 * tracking came or went), the block is lifted then, so that it never swallows a later change's
 * animation.
 */
export function skipPageLayoutUpdate(
  root: LayoutRoot | undefined = rootProjectionNode.current,
  nextFrame: (fn: () => void) => unknown = requestAnimationFrame,
): void {
  if (!root || root.updateManuallyBlocked) return
  root.isUpdating = false
  root.blockUpdate()
  nextFrame(() => {
    if (root.updateManuallyBlocked) root.unblockUpdate()
  })
}
