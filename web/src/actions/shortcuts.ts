// The one table of keyboard shortcuts, and how a key event picks its rows.
import type { ActionName } from './names'

export interface ShortcutRow {
  action: ActionName
  /** Physical key code, such as "KeyT", "ArrowLeft" or "Digit1". */
  code: string
  /** Command on a Mac, Control elsewhere. */
  mod: boolean
  shift: boolean
  alt: boolean
  /** Also fires on auto-repeat. */
  repeat: boolean
  /** Also fires while focus is in a text field. */
  inText: boolean
  /** Does not fire while focus is on an interactive element (a button presses itself). */
  plain: boolean
}

type Flag = 'mod' | 'shift' | 'alt' | 'repeat' | 'inText' | 'plain'

function row(action: ActionName, code: string, ...flags: Flag[]): ShortcutRow {
  const has = (flag: Flag) => flags.includes(flag)
  return Object.freeze({
    action,
    code,
    mod: has('mod'),
    shift: has('shift'),
    alt: has('alt'),
    repeat: has('repeat'),
    inText: has('inText'),
    plain: has('plain'),
  })
}

/** In this order: the first matching row whose action is registered wins. */
export const shortcutTable: readonly ShortcutRow[] = Object.freeze([
  row('nav.prevDay', 'ArrowLeft', 'repeat'),
  row('nav.nextDay', 'ArrowRight', 'repeat'),
  row('nav.prevDay', 'BracketLeft', 'mod', 'repeat'),
  row('nav.nextDay', 'BracketRight', 'mod', 'repeat'),
  row('nav.today', 'KeyT'),
  row('nav.today', 'KeyT', 'mod', 'inText'),
  row('view.day', 'Digit1', 'mod', 'inText'),
  row('view.upcoming', 'Digit2', 'mod', 'inText'),
  row('view.unscheduled', 'Digit3', 'mod', 'inText'),
  row('view.routines', 'Digit4', 'mod', 'inText'),
  row('task.selectPrev', 'ArrowUp', 'repeat'),
  row('task.selectNext', 'ArrowDown', 'repeat'),
  row('settings.close', 'Escape'),
  row('task.deselect', 'Escape'),
  row('task.new', 'KeyN', 'mod', 'inText'),
  row('task.toggle', 'Space', 'plain'),
  row('task.edit', 'Enter', 'plain'),
  row('task.edit', 'NumpadEnter', 'plain'),
  row('task.delete', 'Backspace', 'mod'),
  row('task.delete', 'Delete', 'mod'),
  row('task.moveUp', 'ArrowUp', 'alt', 'repeat'),
  row('task.moveDown', 'ArrowDown', 'alt', 'repeat'),
  row('task.toTomorrow', 'KeyD', 'mod', 'inText'),
  row('task.toToday', 'KeyT', 'mod', 'shift', 'inText'),
  row('edit.undo', 'KeyZ', 'mod'),
  row('edit.redo', 'KeyZ', 'mod', 'shift'),
  row('palette.toggle', 'KeyK', 'mod', 'inText'),
  row('activity.toggle', 'KeyA', 'mod', 'shift', 'inText'),
  row('settings.toggle', 'Comma', 'mod', 'inText'),
])

const NON_TEXT_INPUT_TYPES = new Set(['button', 'checkbox', 'radio', 'range', 'color', 'submit', 'reset', 'file', 'image'])

const INTERACTIVE_SELECTOR = 'button, a[href], [role="button"], [role="checkbox"], [role="gridcell"], [role="dialog"]'

/** The element itself, or the element a text node sits in; null for anything else. */
function elementOf(target: unknown): Element | null {
  if (typeof target !== 'object' || target === null) return null
  const node = target as Node
  if (node.nodeType === 1) return node as Element
  if (node.nodeType === 3) return (node as Text).parentElement
  return null
}

function isEditableHost(el: Element): boolean {
  const html = el as HTMLElement
  if (html.isContentEditable === true) return true
  // Engines without isContentEditable: the nearest contenteditable attribute decides.
  for (let cur: Element | null = el; cur; cur = cur.parentElement) {
    const value = cur.getAttribute('contenteditable')
    if (value === null) continue
    return value.toLowerCase() !== 'false'
  }
  return false
}

/** True for a content-editable element, a TEXTAREA, a SELECT, or an INPUT that takes typed text. */
export function isTextField(target: unknown): boolean {
  const el = elementOf(target)
  if (!el) return false
  const tag = el.tagName
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true
  if (tag === 'INPUT') return !NON_TEXT_INPUT_TYPES.has(((el as HTMLInputElement).type || 'text').toLowerCase())
  return isEditableHost(el)
}

/** True when the element lies inside a button, a link, or a control that handles its own keys. */
export function isInteractiveTarget(target: unknown): boolean {
  const el = elementOf(target)
  return !!el && el.closest(INTERACTIVE_SELECTOR) !== null
}

/** The members of a key event that matching reads. */
export interface ShortcutKeyEvent {
  code: string
  metaKey: boolean
  ctrlKey: boolean
  shiftKey: boolean
  altKey: boolean
  repeat: boolean
  isComposing?: boolean
  keyCode?: number
  target: EventTarget | null
}

/** An input method is composing (229 is the key code engines give keys that an IME takes). */
function isComposingEvent(event: Pick<ShortcutKeyEvent, 'isComposing' | 'keyCode'>): boolean {
  return event.isComposing === true || event.keyCode === 229
}

/** The rows that match the event, in table order. */
export function matchShortcuts(
  event: ShortcutKeyEvent,
  mac: boolean,
  table: readonly ShortcutRow[] = shortcutTable,
): ShortcutRow[] {
  if (isComposingEvent(event)) return []
  const mod = mac ? event.metaKey : event.ctrlKey
  const other = mac ? event.ctrlKey : event.metaKey
  if (other) return []
  let textField: boolean | undefined
  let interactive: boolean | undefined
  return table.filter((r) => {
    if (r.code !== event.code || r.mod !== mod || r.shift !== event.shiftKey || r.alt !== event.altKey) return false
    if (!r.repeat && event.repeat) return false
    if (!r.inText && (textField ??= isTextField(event.target))) return false
    if (r.plain && (interactive ??= isInteractiveTarget(event.target))) return false
    return true
  })
}
