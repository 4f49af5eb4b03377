// Search hits as plain text pieces: highlighted query terms, and note snippets without Markdown.

interface TextPiece {
  text: string
  hit: boolean
}

/** Lower-cases A to Z only, so that positions in the result are positions in the text. */
function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32))
}

/**
 * The text cut into plain pieces and pieces where a term of the query occurs (ASCII letters
 * compared without case). At each point the earliest occurrence of any term wins, the longer
 * term when two start at the same place.
 */
export function highlightTerms(text: string, query: string): TextPiece[] {
  const terms = [...new Set(asciiLower(query).split(/\s+/).filter(Boolean))]
  if (terms.length === 0 || text === '') return text === '' ? [] : [{ text, hit: false }]
  const lower = asciiLower(text)
  const pieces: TextPiece[] = []
  let pos = 0
  while (pos < text.length) {
    let best = -1
    let bestLength = 0
    for (const term of terms) {
      const at = lower.indexOf(term, pos)
      if (at < 0) continue
      if (best < 0 || at < best || (at === best && term.length > bestLength)) {
        best = at
        bestLength = term.length
      }
    }
    if (best < 0) break
    if (best > pos) pieces.push({ text: text.slice(pos, best), hit: false })
    pieces.push({ text: text.slice(best, best + bestLength), hit: true })
    pos = best + bestLength
  }
  if (pos < text.length) pieces.push({ text: text.slice(pos), hit: false })
  return pieces
}

// ---- note snippets ----

const ESCAPABLE = /\\([\\`*_{}[\]()#+\-.!>~|])/g
// Private-use code points of the text (the basic plane's block and both supplementary planes):
// every one is protected too, so that after cleaning each private-use character is one of ours.
const PRIVATE_USE = /[\uE000-\uF8FF]|[\uDB80-\uDBFF][\uDC00-\uDFFF]/g
const PLACEHOLDER = /[\uE000-\uF8FF]|[\uDB80-\uDBFF][\uDC00-\uDFFF]/g

const BMP_PRIVATE = 0xf8ff - 0xe000 + 1

/** The k-th placeholder: the basic plane's private-use block first, then planes 15 and 16. */
function placeholder(k: number): string {
  return k < BMP_PRIVATE ? String.fromCharCode(0xe000 + k) : String.fromCodePoint(0xf0000 + (k - BMP_PRIVATE))
}

function placeholderIndex(p: string): number {
  const code = p.codePointAt(0)!
  return code <= 0xf8ff ? code - 0xe000 : code - 0xf0000 + BMP_PRIVATE
}

/** Links, emphasis, list and quote marks and the like, in the order they are taken out. */
const CLEANUPS: ReadonlyArray<[RegExp, string]> = [
  [/!?\[([^\]]*)\]\([^)]*\)/g, '$1'], // links and images become their text
  [/<((?:https?:\/\/|mailto:)[^\s<>]+|[^\s<>@]+@[^\s<>@]+)>/gi, '$1'], // autolinks
  [/\]\([^)\s]*\)/g, ''], // a link's tail whose start was cut off
  [/(^|\s)(?:[-*+]|\d+[.)])\s+\[[ xX]\](?=\s|$)/g, '$1'], // task-list markers
  [/(^|\s)#{1,6}(?=\s|$)/g, '$1'], // heading marks
  [/(^|\s)>+(?=\s|$)/g, '$1'], // quote marks
  [/(^|\s)(?:-{3,}|\*{3,}|_{3,})(?=\s|$)/g, '$1'], // horizontal rules
  [/\*\*(?=\S)([\s\S]*?\S)\*\*/g, '$1'],
  [/__(?=\S)([\s\S]*?\S)__/g, '$1'],
  [/~~(?=\S)([\s\S]*?\S)~~/g, '$1'],
  [/\*(?=[^\s*])([^*]*?[^\s*])\*/g, '$1'], // single asterisks
  [/(`+)([^`][\s\S]*?)\1(?!`)/g, '$2'], // code spans
  [/`/g, ''],
]

/**
 * A note's search snippet as plain text: Markdown marks removed, escaped characters kept as the
 * characters they stand for, white space folded. Private-use characters of the note are kept.
 */
export function cleanNoteSnippet(snippet: string): string {
  let text = snippet
  const lead = text.startsWith('…')
  if (lead) text = text.slice(1)

  const saved: string[] = []
  const protect = (original: string) => {
    saved.push(original)
    return placeholder(saved.length - 1)
  }
  text = text.replace(PRIVATE_USE, (c) => protect(c))
  text = text.replace(ESCAPABLE, (_m, c: string) => protect(c))

  for (const [pattern, replacement] of CLEANUPS) text = text.replace(pattern, replacement)
  text = text.replace(/^(?:[-*+]|\d+[.)])\s+/, '')
  text = text.replace(/\s{2,}/g, ' ').trim()

  text = text.replace(PLACEHOLDER, (p) => saved[placeholderIndex(p)] ?? p)
  return lead ? `…${text}` : text
}
