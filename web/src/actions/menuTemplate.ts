// The application menu as data, and how each action item's accelerator, guard, enabled state and
// id follow from the shortcut table.
import type { CatalogKey } from '../i18n'
import type { ActionName } from './names'
import { shortcutTable, type ShortcutRow } from './shortcuts'

/** The shell's standard item kinds (the desktop program leaves out those its platform lacks). */
type PredefinedKind =
  | 'About'
  | 'Services'
  | 'Hide'
  | 'HideOthers'
  | 'ShowAll'
  | 'CloseWindow'
  | 'Cut'
  | 'Copy'
  | 'Paste'
  | 'SelectAll'
  | 'Fullscreen'
  | 'Minimize'
  | 'Maximize'
  | 'BringAllToFront'

const SEPARATOR = '-'

interface PredefinedItem {
  predefined: PredefinedKind
  label: CatalogKey
}

export interface ActionItem {
  action: ActionName
  label: CatalogKey
  /** Runs the browser's editing command on the focused field while typing. */
  textEdit?: 'undo' | 'redo'
  /** Accelerator for an action without a shortcut row that could give one. */
  extraAccel?: string
}

type MenuItem = typeof SEPARATOR | PredefinedItem | ActionItem

export interface SubmenuTemplate {
  submenu: CatalogKey
  role?: 'window' | 'help'
  items: readonly MenuItem[]
}

const sep = SEPARATOR
const pre = (predefined: PredefinedKind, label: CatalogKey): PredefinedItem => ({ predefined, label })
const act = (action: ActionName, label: CatalogKey, extra: Partial<ActionItem> = {}): ActionItem => ({
  action,
  label,
  ...extra,
})

export const appMenuTemplate: readonly SubmenuTemplate[] = [
  {
    submenu: 'menu.about',
    items: [
      pre('About', 'menu.about'),
      sep,
      act('settings.toggle', 'menu.settings'),
      sep,
      pre('Services', 'menu.services'),
      sep,
      pre('Hide', 'menu.hide'),
      pre('HideOthers', 'menu.hideOthers'),
      pre('ShowAll', 'menu.showAll'),
      sep,
      act('app.quit', 'menu.quit', { extraAccel: 'CmdOrCtrl+KeyQ' }),
    ],
  },
  {
    submenu: 'menu.file',
    items: [
      act('task.new', 'menu.newTask'),
      sep,
      act('data.backup', 'menu.backup'),
      act('data.exportMarkdown', 'menu.exportMd'),
      act('data.exportJson', 'menu.exportJson'),
      sep,
      pre('CloseWindow', 'menu.closeWindow'),
    ],
  },
  {
    submenu: 'menu.edit',
    items: [
      act('edit.undo', 'menu.undo', { textEdit: 'undo' }),
      act('edit.redo', 'menu.redo', { textEdit: 'redo' }),
      sep,
      pre('Cut', 'menu.cut'),
      pre('Copy', 'menu.copy'),
      pre('Paste', 'menu.paste'),
      pre('SelectAll', 'menu.selectAll'),
    ],
  },
  {
    submenu: 'menu.view',
    items: [
      act('nav.today', 'menu.today'),
      act('nav.prevDay', 'menu.prevDay'),
      act('nav.nextDay', 'menu.nextDay'),
      sep,
      act('view.day', 'menu.day'),
      act('view.upcoming', 'menu.upcoming'),
      act('view.unscheduled', 'menu.unscheduled'),
      act('view.routines', 'menu.routines'),
      sep,
      act('palette.toggle', 'menu.search'),
      act('activity.toggle', 'menu.activity'),
      sep,
      pre('Fullscreen', 'menu.fullscreen'),
    ],
  },
  {
    submenu: 'menu.task',
    items: [
      act('task.toggle', 'menu.toggle'),
      act('task.edit', 'menu.editTask'),
      sep,
      act('task.toToday', 'menu.toToday'),
      act('task.toTomorrow', 'menu.toTomorrow'),
      sep,
      act('task.moveUp', 'menu.moveUp'),
      act('task.moveDown', 'menu.moveDown'),
      sep,
      act('task.delete', 'menu.delete'),
    ],
  },
  {
    submenu: 'menu.window',
    role: 'window',
    items: [pre('Minimize', 'menu.minimize'), pre('Maximize', 'menu.zoom'), sep, pre('BringAllToFront', 'menu.bringAllToFront')],
  },
  {
    submenu: 'menu.help',
    role: 'help',
    items: [act('connect.open', 'menu.connect'), sep, act('help.notices', 'menu.notices')],
  },
]

export function isActionItem(item: MenuItem): item is ActionItem {
  return typeof item === 'object' && 'action' in item
}

export function isPredefinedItem(item: MenuItem): item is PredefinedItem {
  return typeof item === 'object' && 'predefined' in item
}

/** The first shortcut row of the action that has a modifier (rows without one never accelerate). */
function acceleratorRow(action: ActionName, table: readonly ShortcutRow[]): ShortcutRow | undefined {
  return table.find((r) => r.action === action && (r.mod || r.alt))
}

/** "CmdOrCtrl", "Shift", "Alt" and the key code joined by "+", else the item's own, else none. */
export function menuAccelerator(item: ActionItem, table: readonly ShortcutRow[] = shortcutTable): string | undefined {
  const r = acceleratorRow(item.action, table)
  if (!r) return item.extraAccel
  const parts: string[] = []
  if (r.mod) parts.push('CmdOrCtrl')
  if (r.shift) parts.push('Shift')
  if (r.alt) parts.push('Alt')
  parts.push(r.code)
  return parts.join('+')
}

/** Guarded items are disabled while the user types: their key would not fire in a text field. */
export function isGuarded(item: ActionItem, table: readonly ShortcutRow[] = shortcutTable): boolean {
  if (item.textEdit) return false
  const r = acceleratorRow(item.action, table)
  return !!r && !r.inText
}

export function isItemEnabled(
  item: ActionItem,
  hasAction: (name: ActionName) => boolean,
  typing: boolean,
  table: readonly ShortcutRow[] = shortcutTable,
): boolean {
  if (item.textEdit) return true
  return hasAction(item.action) && !(isGuarded(item, table) && typing)
}

/** The action name, with ":text" for text-edit items. */
export function menuItemId(item: ActionItem): string {
  return item.textEdit ? `${item.action}:text` : item.action
}
