// Three-way merge of a note's text, for a save that meets a newer revision.

const isBlank = (text: string) => text.trim() === ''
const trimEnd = (text: string) => text.replace(/\s+$/, '')
const trimStart = (text: string) => text.replace(/^\s+/, '')

/**
 * Merges the local text (what the user sees) with the remote one (what is stored now), both grown
 * from `base`. An append made elsewhere is added after the user's text; any other remote change
 * keeps both versions, the remote one after a horizontal rule. Nothing the user typed is dropped.
 */
export function mergeNoteText(base: string, local: string, remote: string): string {
  if (remote === local || isBlank(remote)) return local
  if (isBlank(local)) return remote
  const b = trimEnd(base)
  if (remote.startsWith(b)) {
    const tail = remote.slice(b.length)
    if (isBlank(tail) || local.endsWith(tail)) return local
    if (b === '') return `${trimEnd(local)}\n\n${trimStart(tail)}`
    return local.replace(/[ \t]+$/, '') + tail
  }
  return `${trimEnd(local)}\n\n---\n\n${trimStart(remote)}`
}
