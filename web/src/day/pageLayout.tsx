// The day page's layout group: its rows slide together when one of them comes, goes or moves (a
// row that changes makes every row of the group note where it is drawn, so the others can animate
// to their new places). A page that is leaving as a whole lets its rows go without that: each
// row that unmounts would otherwise have every remaining row of the page measured, in the middle
// of the switch's changes to the page, for an animation no one sees; and so would each row
// itself, for a row with the same layout id that never comes.
import { useContext, useLayoutEffect, useMemo, useState, type ReactNode } from 'react'
import { LayoutGroup, LayoutGroupContext, type IProjectionNode, type NodeGroup } from 'motion/react'

/** What the group needs of a row's layout tracking. */
export type GroupNode = Pick<IProjectionNode, 'isLayoutDirty' | 'willUpdate' | 'addEventListener'>

export interface PageNodeGroup {
  add(node: GroupNode): void
  remove(node: GroupNode): void
  dirty(): void
  /** The page is going as a whole: from now on a removed row asks nothing of the others. */
  leave(): void
  /** The page is (again) on screen. */
  stay(): void
}

/**
 * A group of layout-tracked rows: when one of them is about to change or is removed, every other
 * row not yet noted notes where it is drawn (so that it can slide from there), unless the group
 * is leaving.
 */
export function pageNodeGroup(): PageNodeGroup {
  const nodes = new Set<GroupNode>()
  const stops = new Map<GroupNode, () => void>()
  let leaving = false
  let marked: GroupNode[] = []
  const dirtyAll = () => {
    if (leaving) return
    for (const node of nodes) if (!node.isLayoutDirty) node.willUpdate(false)
  }
  return {
    add(node) {
      nodes.add(node)
      stops.set(node, node.addEventListener('willUpdate', dirtyAll))
    },
    remove(node) {
      nodes.delete(node)
      stops.get(node)?.()
      stops.delete(node)
      dirtyAll()
    },
    dirty: dirtyAll,
    leave() {
      leaving = true
      // Each row with a shared layout id would also note its own place as it unmounts (for a row
      // of the same id taking over): a row of this page is never taken over, its ids carry the
      // page's date. Marked as noted, the rows go without measuring.
      marked = [...nodes].filter((node) => !node.isLayoutDirty)
      for (const node of marked) node.isLayoutDirty = true
    },
    stay() {
      // Only where a page's effects are run twice on purpose (a development check) does a page
      // that was leaving stay: its rows were never unmounted and note their places as before.
      leaving = false
      for (const node of marked) node.isLayoutDirty = false
      marked = []
    },
  }
}

function PageGroup({ children }: { children: ReactNode }) {
  const outer = useContext(LayoutGroupContext)
  const [group] = useState(pageNodeGroup)
  const value = useMemo(() => ({ ...outer, group: group as unknown as NodeGroup }), [outer, group])
  // The page's cleanup runs before its rows unmount.
  useLayoutEffect(() => {
    group.stay()
    return () => group.leave()
  }, [group])
  return <LayoutGroupContext.Provider value={value}>{children}</LayoutGroupContext.Provider>
}

/** A layout group (ids prefixed with `id`) whose rows leave quietly when the page goes. */
export function PageLayoutGroup({ id, children }: { id: string; children: ReactNode }) {
  return (
    <LayoutGroup id={id}>
      <PageGroup>{children}</PageGroup>
    </LayoutGroup>
  )
}
