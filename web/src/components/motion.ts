// Shared appearance presets for the motion library.
import { durations, easings } from '../prefs'

interface BlurInOptions {
  /** Leaving also blurs by 6 px (the toast and the notices). */
  blurOut?: boolean
}

/** Popovers, dialogs, the toast and the notices: fade and un-blur in, fade out. */
export function blurIn(reduced: boolean, { blurOut = false }: BlurInOptions = {}) {
  const transition = { duration: durations.fast, ease: easings.expo }
  if (reduced) {
    return {
      initial: false as const,
      animate: { opacity: 1, filter: 'none' },
      exit: { opacity: 0, transition: { duration: 0 } },
    }
  }
  return {
    initial: { opacity: 0, filter: 'blur(6px)' },
    animate: { opacity: 1, filter: 'blur(0px)', transition, transitionEnd: { filter: 'none' } },
    exit: { opacity: 0, ...(blurOut ? { filter: 'blur(6px)' } : {}), transition },
  }
}
