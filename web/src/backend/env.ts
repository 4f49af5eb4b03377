// Facts about where the page runs, computed once when the module loads.
import { hasBridgeGlobal } from './bridge'

/** URL scheme under which the desktop program serves the page. */
const APP_SCHEME = 'quillary:'

interface NavigatorLike {
  platform?: string
  userAgent?: string
}
interface LocationLike {
  protocol?: string
  search?: string
}

export function detectIsMac(nav: NavigatorLike | undefined): boolean {
  if (!nav) return false
  const text = nav.platform || nav.userAgent || ''
  return /Mac|iPhone|iPad/.test(text)
}

/**
 * True when the page is loaded by the desktop program: the bridge exists, or the page comes from
 * the program's own scheme (then a missing bridge is a fault, not a plain browser).
 */
export function detectInDesktopProgram(win: unknown, loc: LocationLike | undefined): boolean {
  return hasBridgeGlobal(win) || loc?.protocol === APP_SCHEME
}

const win: unknown = typeof window === 'undefined' ? undefined : window
const nav: NavigatorLike | undefined = typeof navigator === 'undefined' ? undefined : navigator
const loc: LocationLike | undefined = typeof location === 'undefined' ? undefined : location

/** The desktop program's bridge global exists in this window. */
export const isDesktop: boolean = hasBridgeGlobal(win)
/** The page runs inside the desktop program (with or without a working bridge). */
export const inDesktopProgram: boolean = detectInDesktopProgram(win, loc)
/** Apple platform: decides key glyphs and the primary modifier. */
export const isMac: boolean = detectIsMac(nav)
/** Parameters of the page's address: lang, onboarding, fixture, updater, support. */
export const urlParams: URLSearchParams = new URLSearchParams(loc?.search ?? '')
