// How a row's list item enters (it grows in), leaves and moves. Leaving items receive the page's current ids
// (AnimatePresence's `custom`): an item that only moved to another group of the page vanishes at
// once, because its new copy shares its layout identity.
import type { PageContext } from './items'
import { growIn } from '../model'
import { durations, easings } from '../prefs'

interface RowMotionItem {
  kind: 'task' | 'virtual'
  key: string
}

const leaveNow = { opacity: 0, transition: { duration: 0 } }

export function rowMotion(item: RowMotionItem, page: Pick<PageContext, 'seen' | 'reduced'>) {
  const { reduced } = page
  const enters = !reduced && item.kind === 'task' && !page.seen.has(item.key)
  const base = durations.base
  const grow = growIn(true)
  return {
    // Under reduced motion nothing moves, so the rows skip layout tracking altogether.
    layout: reduced ? undefined : ('position' as const),
    layoutId: reduced ? undefined : 'qy-row-' + item.key,
    initial: enters ? grow.initial : (false as const),
    animate: grow.animate,
    transition: reduced ? { duration: 0, layout: { duration: 0 } } : { ...grow.transition, layout: { duration: durations.slow, ease: easings.out } },
    variants: {
      leave: (pageIds: ReadonlySet<string> | undefined) =>
        reduced || pageIds?.has(item.key)
          ? leaveNow
          : {
              height: 0,
              opacity: 0,
              overflow: 'hidden',
              transition: { height: { duration: base, ease: easings.inOut }, opacity: { duration: base, ease: easings.out } },
            },
    },
    exit: 'leave',
  }
}
