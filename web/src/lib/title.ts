// The one rule for a title typed into the page, the core's own: white space at either end (the
// core's white space, ./text) does not count; a title with nothing else is blank, and one with
// more than 500 characters (code points) left is too long. The editors, the add rows and the
// task and routine actions all decide by it, so that the page never sends a title the core would
// refuse nor refuses one the core would keep.
import { trimWs } from './text'

/** The longest title the core keeps, in characters (code points). */
export const MAX_TITLE_CHARS = 500

interface TitleCheck {
  kind: 'ok' | 'blank' | 'tooLong'
  /** The title as the core stores it: without white space at either end. */
  title: string
}

/** Characters as the core counts them: code points (a UTF-16 length can only be more). */
function longerThanMax(title: string): boolean {
  if (title.length <= MAX_TITLE_CHARS) return false
  let count = 0
  for (const _ of title) if (++count > MAX_TITLE_CHARS) return true
  return false
}

export function checkTitle(text: string): TitleCheck {
  const title = trimWs(text)
  if (title === '') return { kind: 'blank', title }
  return { kind: longerThanMax(title) ? 'tooLong' : 'ok', title }
}

/** True when the core would refuse the title for its length. */
export const titleTooLong = (text: string): boolean => checkTitle(text).kind === 'tooLong'
