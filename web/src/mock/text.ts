// Text helpers shared by the mock core: quoted form and reader messages. White space is in
// lib/text.ts, shared with the page.

// C0 and C1 controls, DEL, the line and paragraph separators and the invisible format characters.
function isNonPrintable(cp: number): boolean {
  return (
    cp < 0x20 ||
    (cp >= 0x7f && cp <= 0x9f) ||
    cp === 0x2028 ||
    cp === 0x2029 ||
    cp === 0xad ||
    (cp >= 0x200b && cp <= 0x200f) ||
    (cp >= 0x202a && cp <= 0x202e) ||
    (cp >= 0x2060 && cp <= 0x2064) ||
    cp === 0xfeff
  )
}

/** The quoted form of a text in messages: double quotes with backslash escapes. */
export function quote(text: string): string {
  let out = '"'
  for (const ch of text) {
    const cp = ch.codePointAt(0)!
    if (ch === '"' || ch === '\\') out += '\\' + ch
    else if (ch === '\t') out += '\\t'
    else if (ch === '\r') out += '\\r'
    else if (ch === '\n') out += '\\n'
    else if (cp === 0) out += '\\0'
    else if (isNonPrintable(cp)) out += `\\u{${cp.toString(16)}}`
    else out += ch
  }
  return out + '"'
}

/** Describes a JSON value found where another was expected. */
export function describeValue(value: unknown): string {
  if (value === null || value === undefined) return 'null'
  if (typeof value === 'boolean') return `boolean \`${value}\``
  if (typeof value === 'number') {
    if (Number.isInteger(value) && Math.abs(value) <= Number.MAX_SAFE_INTEGER) return `integer \`${value}\``
    let text = String(value)
    if (!/[.en]/.test(text)) text += '.0'
    return `floating point \`${text}\``
  }
  if (typeof value === 'string') return `string ${quote(value)}`
  if (Array.isArray(value)) return 'sequence'
  return 'map'
}

/** A name list as the reader messages write it. */
export function nameList(names: readonly string[]): string {
  const q = names.map((n) => '`' + n + '`')
  if (q.length === 1) return q[0]
  if (q.length === 2) return `${q[0]} or ${q[1]}`
  return 'one of ' + q.join(', ')
}
