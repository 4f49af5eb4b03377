// The page's motion presets for rows: what grows in where a row or an editor's controls appear.
import { durations, easings } from '../prefs'

/**
 * The grow-in: from height 0, transparent and 6 px blurred, to the natural height; the height over
 * the base duration with the in-out easing, opacity and blur with the out easing; the filter is
 * removed once it ends. With `clip` the element also hides what overflows while it grows (a list
 * item whose content is taller than the height it has reached).
 */
export function growIn(clip = false) {
  return {
    initial: { height: 0, opacity: 0, filter: 'blur(6px)', ...(clip ? { overflow: 'hidden' } : {}) },
    animate: {
      height: 'auto',
      opacity: 1,
      filter: 'blur(0px)',
      transitionEnd: { filter: 'none', ...(clip ? { overflow: 'visible' } : {}) },
    },
    transition: {
      height: { duration: durations.base, ease: easings.inOut },
      opacity: { duration: durations.base, ease: easings.out },
      filter: { duration: durations.base, ease: easings.out },
    },
  }
}

/**
 * The grow-in as the props of a motion element that grows in once it is drawn; under reduced motion
 * the element is there at once.
 */
export function growInProps(reduced: boolean, clip = false) {
  if (reduced) return { initial: false as const }
  const { initial, animate, transition } = growIn(clip)
  return { initial, animate: { ...animate, transition } }
}
