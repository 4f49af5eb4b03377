// Which link targets a note may hold and which it may open.
import { isDesktop, openLink } from '../backend'

// Control characters and white space that browsers skip when they read a scheme.
const SCHEME_NOISE_RE = /[\u0000-\u0020\u007f-\u009f\u00a0\u1680\u180e\u2000-\u200f\u2028\u2029\u202f\u205f\u3000\ufeff]/g
const UNSAFE_SCHEME_RE = /^(?:javascript|vbscript|data|file):/i
const OPENABLE_RE = /^(?:https?|mailto):/i

/**
 * False for targets that would run code or reach local data when followed: javascript:, vbscript:,
 * data: and file:, in any case and with any white space or control characters mixed in.
 */
export function isSafeLinkTarget(target: string): boolean {
  return !UNSAFE_SCHEME_RE.test(target.replace(SCHEME_NOISE_RE, ''))
}

/** True for the only targets a note opens: http:, https: and mailto: (any case, after trimming). */
function isOpenableLink(target: string): boolean {
  return OPENABLE_RE.test(target.trim())
}

/** Opens a URL outside the page; answers whether it did. */
type LinkOpener = (url: string) => Promise<boolean>

async function openInShell(url: string): Promise<boolean> {
  try {
    await openLink(url)
    return true
  } catch (err) {
    console.warn('[note] could not open link', err)
    return false
  }
}

function openInBrowser(url: string): Promise<boolean> {
  // With "noopener" the call answers null even when the context opened.
  window.open(url, '_blank', 'noopener')
  return Promise.resolve(true)
}

const defaultLinkOpener: LinkOpener = (url) => (isDesktop ? openInShell(url) : openInBrowser(url))

let opener: LinkOpener = defaultLinkOpener

/** Replaces the opener (tests, embedding); `null` restores the default. */
export function setLinkOpener(next: LinkOpener | null): void {
  opener = next ?? defaultLinkOpener
}

/**
 * Opens a link of a note: through the desktop program's "open_link" command, or in a new browsing
 * context outside it. Targets other than http, https and mailto are ignored. Never rejects.
 */
export function openNoteLink(target: string): Promise<boolean> {
  if (typeof target !== 'string' || !isOpenableLink(target)) return Promise.resolve(false)
  try {
    return opener(target.trim()).catch((err) => {
      console.warn('[note] could not open link', err)
      return false
    })
  } catch (err) {
    console.warn('[note] could not open link', err)
    return Promise.resolve(false)
  }
}
