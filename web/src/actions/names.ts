// The named UI actions. Every shortcut, menu item, palette command, toolbar button and swipe runs
// one of these by name; the view that owns an action registers its handler while it is mounted.

export const ACTION_NAMES = [
  'nav.prevDay',
  'nav.nextDay',
  'nav.today',
  'view.day',
  'view.upcoming',
  'view.unscheduled',
  'view.routines',
  'settings.open',
  'settings.toggle',
  'settings.close',
  'task.selectPrev',
  'task.selectNext',
  'task.deselect',
  'task.new',
  'task.toggle',
  'task.edit',
  'task.delete',
  'task.moveUp',
  'task.moveDown',
  'task.toTomorrow',
  'task.toToday',
  'palette.toggle',
  'activity.toggle',
  'connect.open',
  'edit.undo',
  'edit.redo',
  'data.backup',
  'data.exportMarkdown',
  'data.exportJson',
  'help.notices',
  'app.quit',
] as const

export type ActionName = (typeof ACTION_NAMES)[number]

const NAME_SET: ReadonlySet<string> = new Set(ACTION_NAMES)

export function isActionName(name: string): name is ActionName {
  return NAME_SET.has(name)
}

/** Where a run comes from: buttons, palette and swipe ("ui"), the key listener, or a menu item. */
export type ActionSource = 'ui' | 'key' | 'menu'
