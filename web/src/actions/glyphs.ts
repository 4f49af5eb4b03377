// Display text of shortcuts: "⌥⇧⌘K" style on a Mac, "Ctrl+Shift+K" style elsewhere.
import { isMac } from '../backend'
import type { ActionName } from './names'
import { shortcutTable, type ShortcutRow } from './shortcuts'

const MAC_KEYS: Readonly<Record<string, string>> = {
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  Escape: '⎋',
  Comma: ',',
  BracketLeft: '[',
  BracketRight: ']',
  Backspace: '⌫',
  Delete: '⌦',
  Enter: '↩',
  NumpadEnter: '↩',
  Space: 'Space',
}

const OTHER_KEYS: Readonly<Record<string, string>> = {
  ...MAC_KEYS,
  Escape: 'Esc',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Enter: 'Enter',
  NumpadEnter: 'Enter',
}

/** The glyph of a physical key code: KeyT gives "T", Digit1 gives "1". */
function keyGlyph(code: string, mac: boolean = isMac): string {
  const table = mac ? MAC_KEYS : OTHER_KEYS
  return table[code] ?? code.replace(/^(Key|Digit)/, '')
}

type GlyphRow = Pick<ShortcutRow, 'code' | 'mod' | 'shift' | 'alt'>

/**
 * On a Mac "⌥", "⇧" and "⌘" (in that order) before the key's glyph; elsewhere the modifiers Ctrl,
 * Shift and Alt (in that order) and the key, joined by "+".
 */
export function shortcutGlyph(row: GlyphRow, mac: boolean = isMac): string {
  const key = keyGlyph(row.code, mac)
  if (mac) return `${row.alt ? '⌥' : ''}${row.shift ? '⇧' : ''}${row.mod ? '⌘' : ''}${key}`
  const parts: string[] = []
  if (row.mod) parts.push('Ctrl')
  if (row.shift) parts.push('Shift')
  if (row.alt) parts.push('Alt')
  parts.push(key)
  return parts.join('+')
}

/** The glyph of the action's first shortcut row, or undefined when it has none. */
export function shortcutFor(
  action: ActionName,
  mac: boolean = isMac,
  table: readonly ShortcutRow[] = shortcutTable,
): string | undefined {
  const first = table.find((r) => r.action === action)
  return first ? shortcutGlyph(first, mac) : undefined
}

