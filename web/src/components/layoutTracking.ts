// The one module that reaches past the motion library's documented interface: the root of its
// layout tracking (the projection tree), which it exports without documenting. Everything the page
// does with that root is here, and tests/browser/layoutTracking.test.mjs runs it against the real
// library, so that an update of the library that changes the root fails there and not in a view.
import { rootProjectionNode } from 'motion/react'

/** What the page uses of the layout tracking's root. */
export interface LayoutRoot {
  isUpdating: boolean
  updateManuallyBlocked: boolean
  blockUpdate(): void
  unblockUpdate(): void
}

/** The layout tracking's root; none before anything with layout tracking has been drawn. */
export function layoutRoot(): LayoutRoot | undefined {
  return rootProjectionNode.current
}

/**
 * Makes the layout tracking's next update instant: no snapshots are taken and nothing is measured
 * or animated until that update has run. If none runs before the next frame (nothing with layout
 * tracking came or went), the block is lifted then, so that it never swallows a later change's
 * animation.
 */
export function skipLayoutUpdate(
  root: LayoutRoot | undefined = layoutRoot(),
  nextFrame: (fn: () => void) => unknown = requestAnimationFrame,
): void {
  if (!root || root.updateManuallyBlocked) return
  root.isUpdating = false
  root.blockUpdate()
  nextFrame(() => {
    if (root.updateManuallyBlocked) root.unblockUpdate()
  })
}
