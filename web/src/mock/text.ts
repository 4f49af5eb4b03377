// Text helpers shared by the mock core: quoted form, reader messages, white space, dates and times.

// C0 and C1 controls, DEL, the line and paragraph separators and the invisible format characters.
export function isNonPrintable(cp: number): boolean {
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

// Unicode White_Space.
const WS = '\\u0009-\\u000d\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000'
const LEAD = new RegExp(`^[${WS}]+`)
const TRAIL = new RegExp(`[${WS}]+$`)
export const WS_RUN = new RegExp(`[${WS}]+`, 'g')
export const trimWs = (s: string): string => s.replace(LEAD, '').replace(TRAIL, '')
export const trimEndWs = (s: string): string => s.replace(TRAIL, '')

export const isLeap = (y: number): boolean => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0
export function monthLength(y: number, m: number): number {
  if (m === 2) return isLeap(y) ? 29 : 28
  return [4, 6, 9, 11].includes(m) ? 30 : 31
}

/** Strict YYYY-MM-DD reader; answers {y, m, d} or nothing. */
export function readDate(text: unknown): { y: number; m: number; d: number } | undefined {
  if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return undefined
  const y = Number(text.slice(0, 4))
  const m = Number(text.slice(5, 7))
  const d = Number(text.slice(8, 10))
  if (m < 1 || m > 12 || d < 1 || d > monthLength(y, m)) return undefined
  return { y, m, d }
}

export function dayNumber(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y
  const era = Math.floor(yy / 400)
  const yoe = yy - era * 400
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy
  return era * 146097 + doe - 719468
}

export function fromDayNumber(n: number): string {
  const z = n + 719468
  const era = Math.floor(z / 146097)
  const doe = z - era * 146097
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365)
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100))
  const mp = Math.floor((5 * doy + 2) / 153)
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1
  const m = mp < 10 ? mp + 3 : mp - 9
  const y = yoe + era * 400 + (m <= 2 ? 1 : 0)
  return `${String(y).padStart(4, '0')}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`
}

export function shiftDate(date: string, n: number): string {
  const p = readDate(date)
  if (!p) throw new RangeError('not a YYYY-MM-DD date: ' + JSON.stringify(date))
  return fromDayNumber(dayNumber(p.y, p.m, p.d) + n)
}

/** Monday 0 … Sunday 6. */
export function weekday(date: string): number {
  const p = readDate(date)!
  return (((dayNumber(p.y, p.m, p.d) + 3) % 7) + 7) % 7
}

const pad = (n: number) => String(n).padStart(2, '0')
export const localDate = (t: Date): string => `${String(t.getFullYear()).padStart(4, '0')}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`
export const localStamp = (t: Date): string => `${localDate(t)} ${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}`

export function isTimeText(text: string): boolean {
  if (!/^\d{2}:\d{2}$/.test(text)) return false
  return Number(text.slice(0, 2)) < 24 && Number(text.slice(3)) < 60
}
