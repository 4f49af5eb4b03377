// White space as the core counts it: the Unicode White_Space property. The page uses these where
// it mirrors a core rule (trimmed titles, blank notes), because `String.prototype.trim` and `\s`
// disagree with it on two characters: they leave U+0085 (next line), which is white space, and
// remove U+FEFF (zero width no-break space), which is not.

const WS = '\\u0009-\\u000d\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000'
const LEAD = new RegExp(`^[${WS}]+`)
const TRAIL = new RegExp(`[${WS}]+$`)
const ONLY = new RegExp(`^[${WS}]*$`)

/** A run of white space (global: for `split` and `replace`). */
export const WS_RUN = new RegExp(`[${WS}]+`, 'g')

/** The text without white space at either end. */
export const trimWs = (s: string): string => s.replace(LEAD, '').replace(TRAIL, '')

/** The text without white space at its end. */
export const trimEndWs = (s: string): string => s.replace(TRAIL, '')

/** True when the text is empty or only white space. */
export const isBlankWs = (s: string): boolean => ONLY.test(s)

/** Each run of white space as one blank, and none at either end: a title on one line. */
export const foldWs = (s: string): string => trimWs(s.replace(WS_RUN, ' '))
