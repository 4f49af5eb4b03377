import { afterEach, describe, expect, it, vi } from 'vitest'
import { fixedClock } from '../calendar'
import { createLocaleStore, translate } from '../i18n'
import { createNavStore } from '../stores'
import { FOCUS_WATCH_MS, installAppMenu, MENU_REFRESH_MS } from './appMenu'
import { createFakeShell } from './fakeShell'
import { appMenuTemplate, isActionItem, isGuarded, isItemEnabled, isPredefinedItem, menuAccelerator, menuItemId, type ActionItem } from './menuTemplate'
import { ACTION_NAMES, type ActionName } from './names'
import { createActionRegistry } from './registry'

afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

const actionItems = appMenuTemplate.flatMap((sub) => sub.items.filter(isActionItem))

describe('application menu template', () => {
  // item key, id, accelerator, guarded, English, Chinese
  const rows: Array<[string, string, string | undefined, boolean, string, string]> = [
    ['menu.settings', 'settings.toggle', 'CmdOrCtrl+Comma', false, 'Settings…', '设置…'],
    ['menu.quit', 'app.quit', 'CmdOrCtrl+KeyQ', false, 'Quit Quillary', '退出 Quillary'],
    ['menu.newTask', 'task.new', 'CmdOrCtrl+KeyN', false, 'New Task', '新建任务'],
    ['menu.backup', 'data.backup', undefined, false, 'Back Up Now', '立即备份'],
    ['menu.exportMd', 'data.exportMarkdown', undefined, false, 'Export Markdown…', '导出 Markdown…'],
    ['menu.exportJson', 'data.exportJson', undefined, false, 'Export JSON…', '导出 JSON…'],
    ['menu.undo', 'edit.undo:text', 'CmdOrCtrl+KeyZ', false, 'Undo', '撤销'],
    ['menu.redo', 'edit.redo:text', 'CmdOrCtrl+Shift+KeyZ', false, 'Redo', '重做'],
    ['menu.today', 'nav.today', 'CmdOrCtrl+KeyT', false, 'Today', '今天'],
    ['menu.prevDay', 'nav.prevDay', 'CmdOrCtrl+BracketLeft', true, 'Previous Day', '前一天'],
    ['menu.nextDay', 'nav.nextDay', 'CmdOrCtrl+BracketRight', true, 'Next Day', '后一天'],
    ['menu.day', 'view.day', 'CmdOrCtrl+Digit1', false, 'Day', '日视图'],
    ['menu.upcoming', 'view.upcoming', 'CmdOrCtrl+Digit2', false, 'Upcoming', '近期'],
    ['menu.unscheduled', 'view.unscheduled', 'CmdOrCtrl+Digit3', false, 'Unscheduled', '未排期'],
    ['menu.routines', 'view.routines', 'CmdOrCtrl+Digit4', false, 'Routines', '例行'],
    ['menu.search', 'palette.toggle', 'CmdOrCtrl+KeyK', false, 'Search…', '搜索…'],
    ['menu.activity', 'activity.toggle', 'CmdOrCtrl+Shift+KeyA', false, 'Activity', '活动'],
    ['menu.toggle', 'task.toggle', undefined, false, 'Toggle Done', '完成 / 取消完成'],
    ['menu.editTask', 'task.edit', undefined, false, 'Edit', '编辑'],
    ['menu.toToday', 'task.toToday', 'CmdOrCtrl+Shift+KeyT', false, 'Move to Today', '移到今天'],
    ['menu.toTomorrow', 'task.toTomorrow', 'CmdOrCtrl+KeyD', false, 'Move to Tomorrow', '移到明天'],
    ['menu.moveUp', 'task.moveUp', 'Alt+ArrowUp', true, 'Move Up', '上移'],
    ['menu.moveDown', 'task.moveDown', 'Alt+ArrowDown', true, 'Move Down', '下移'],
    ['menu.delete', 'task.delete', 'CmdOrCtrl+Backspace', true, 'Delete', '删除'],
    ['menu.connect', 'connect.open', undefined, false, 'Connect Agent…', '连接 Agent…'],
    ['menu.notices', 'help.notices', undefined, false, 'Third-Party Notices', '第三方声明'],
  ]

  it('holds exactly these action items, in this order', () => {
    expect(actionItems.map((i) => i.label)).toEqual(rows.map((r) => r[0]))
  })

  it.each(rows)('%s: id %s, accelerator %s, guarded %s', (key, id, accel, guarded, en, zh) => {
    const item = actionItems.find((i) => i.label === key) as ActionItem
    expect(menuItemId(item)).toBe(id)
    expect(menuAccelerator(item)).toBe(accel)
    expect(isGuarded(item)).toBe(guarded)
    expect(translate('en', item.label)).toBe(en)
    expect(translate('zh-Hans', item.label)).toBe(zh)
    const all = () => true
    const none = () => false
    const textEdit = !!item.textEdit
    // Registered: enabled unless guarded while typing. Unregistered: only text-edit items.
    expect([isItemEnabled(item, all, false), isItemEnabled(item, all, true)]).toEqual([true, !guarded])
    expect([isItemEnabled(item, none, false), isItemEnabled(item, none, true)]).toEqual([textEdit, textEdit])
  })

  it.each([
    ['About', 'About Quillary', '关于 Quillary'],
    ['Services', 'Services', '服务'],
    ['Hide', 'Hide Quillary', '隐藏 Quillary'],
    ['HideOthers', 'Hide Others', '隐藏其他'],
    ['ShowAll', 'Show All', '全部显示'],
    ['CloseWindow', 'Close Window', '关闭窗口'],
    ['Cut', 'Cut', '剪切'],
    ['Copy', 'Copy', '拷贝'],
    ['Paste', 'Paste', '粘贴'],
    ['SelectAll', 'Select All', '全选'],
    ['Fullscreen', 'Enter Full Screen', '进入全屏幕'],
    ['Minimize', 'Minimize', '最小化'],
    ['Maximize', 'Zoom', '缩放'],
    ['BringAllToFront', 'Bring All to Front', '前置全部窗口'],
  ])('predefined %s reads %s / %s', (kind, en, zh) => {
    const item = appMenuTemplate.flatMap((sub) => sub.items).find((i) => isPredefinedItem(i) && i.predefined === kind)
    expect(item && isPredefinedItem(item)).toBe(true)
    const label = (item as { label: Parameters<typeof translate>[1] }).label
    expect([translate('en', label), translate('zh-Hans', label)]).toEqual([en, zh])
  })

  it('puts submenus, predefined items and separators where they belong', () => {
    const shape = appMenuTemplate.map(
      (sub) =>
        `${sub.submenu}${sub.role ? `(${sub.role})` : ''}: ` +
        sub.items.map((i) => (i === '-' ? '-' : isActionItem(i) ? i.action : `[${i.predefined}]`)).join(' '),
    )
    expect(shape).toEqual([
      'menu.about: [About] - settings.toggle - [Services] - [Hide] [HideOthers] [ShowAll] - app.quit',
      'menu.file: task.new - data.backup data.exportMarkdown data.exportJson - [CloseWindow]',
      'menu.edit: edit.undo edit.redo - [Cut] [Copy] [Paste] [SelectAll]',
      'menu.view: nav.today nav.prevDay nav.nextDay - view.day view.upcoming view.unscheduled view.routines - palette.toggle activity.toggle - [Fullscreen]',
      'menu.task: task.toggle task.edit - task.toToday task.toTomorrow - task.moveUp task.moveDown - task.delete',
      'menu.window(window): [Minimize] [Maximize] - [BringAllToFront]',
      'menu.help(help): connect.open - help.notices',
    ])
  })
})

function setup(options: { register?: ActionName[] } = {}) {
  const shell = createFakeShell()
  const locales = createLocaleStore('en')
  const nav = createNavStore(fixedClock('2025-03-12 09:00'))
  const registry = createActionRegistry()
  const handlers = new Map<ActionName, ReturnType<typeof vi.fn>>()
  for (const name of options.register ?? ACTION_NAMES) {
    const fn = vi.fn()
    handlers.set(name, fn)
    registry.registerAction(name, fn)
  }
  const editCommand = vi.fn()
  const menu = installAppMenu({ shell, locales, nav, registry, editCommand })
  return { shell, locales, nav, registry, handlers, editCommand, menu }
}

function focusField() {
  const input = document.createElement('input')
  document.body.append(input)
  input.focus()
  return input
}

describe('installAppMenu on a fake shell', () => {
  it('sends 7 submenus in order, with the version and credits in About', async () => {
    const { shell, menu } = setup()
    await menu.settled()
    const bar = shell.current!
    expect(bar.menu.map((s) => [s.id, s.label, s.role])).toEqual([
      ['menu.about', 'About Quillary', undefined],
      ['menu.file', 'File', undefined],
      ['menu.edit', 'Edit', undefined],
      ['menu.view', 'View', undefined],
      ['menu.task', 'Task', undefined],
      ['menu.window', 'Window', 'window'],
      ['menu.help', 'Help', 'help'],
    ])
    expect(bar.menu[0].items[0]).toEqual({
      kind: 'predefined',
      id: 'About',
      predefined: 'About',
      label: 'About Quillary',
      about: { name: 'Quillary', version: '9.9.9', credits: 'A simple app for daily tasks and notes' },
    })
    expect(bar.menu[2].items[0]).toEqual({
      kind: 'action',
      id: 'edit.undo:text',
      label: 'Undo',
      accelerator: 'CmdOrCtrl+KeyZ',
      enabled: true,
    })
    expect(bar.menu[1].items[1]).toEqual({ kind: 'separator' })
    menu.dispose()
  })

  it('falls back to version 0.5.0 and marks unregistered actions disabled', async () => {
    const shell = createFakeShell()
    shell.version = new Error('no such command')
    const registry = createActionRegistry()
    registry.registerAction('nav.today', () => {})
    const menu = installAppMenu({
      shell,
      locales: createLocaleStore('en'),
      nav: createNavStore(fixedClock('2025-03-12 09:00')),
      registry,
    })
    await menu.settled()
    const items = shell.current!.menu.flatMap((s) => s.items)
    expect(items.find((i) => i.kind === 'predefined' && i.id === 'About')).toMatchObject({ about: { version: '0.5.0' } })
    const enabled = items.flatMap((i) => (i.kind === 'action' && i.enabled ? [i.id] : []))
    expect(enabled).toEqual(['edit.undo:text', 'edit.redo:text', 'nav.today'])
    menu.dispose()
  })

  it('ten quick locale flips end in one Chinese menu, the older ones released', async () => {
    const { shell, locales, menu } = setup()
    await menu.settled()
    let gate!: () => void
    shell.setGate = new Promise<void>((resolve) => (gate = resolve))
    for (let i = 0; i < 10; i++) locales.getState().setLocale(i % 2 === 0 ? 'zh-Hans' : 'en')
    locales.getState().setLocale('zh-Hans')
    gate()
    await menu.settled()
    expect(shell.current!.menu.map((s) => s.label)).toEqual(['关于 Quillary', '文件', '编辑', '显示', '任务', '窗口', '帮助'])
    expect(shell.current!.menu[0].items.at(-1)).toMatchObject({ label: '退出 Quillary', accelerator: 'CmdOrCtrl+KeyQ' })
    expect(shell.released).toBe(shell.sets - 1)
    // The first build, then at most one that was waiting while the flips came.
    expect(shell.sets).toBeLessThanOrEqual(3)
    menu.dispose()
  })

  it('a failed build is logged and later builds still run', async () => {
    const { shell, locales, menu } = setup()
    await menu.settled()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const realSet = shell.setMenu
    shell.setMenu = () => Promise.reject(new Error('gone'))
    locales.getState().setLocale('zh-Hans')
    await menu.settled()
    expect(error).toHaveBeenCalledWith('[menu] build failed', expect.any(Error))
    shell.setMenu = realSet
    locales.getState().setLocale('en')
    await menu.settled()
    expect(shell.current!.menu[1].label).toBe('File')
    error.mockRestore()
    menu.dispose()
  })

  it('1,000 focus changes refresh at most once per 60 ms, and guarded items follow typing', async () => {
    vi.useFakeTimers()
    const { shell, menu } = setup()
    await vi.runAllTimersAsync()
    await menu.settled()
    await vi.advanceTimersByTimeAsync(MENU_REFRESH_MS)
    const input = focusField()
    const outside = document.createElement('button')
    document.body.append(outside)
    shell.enabledCalls = []
    const refreshes = () => shell.enabledCalls.filter((c) => c.id === 'nav.today').length
    for (let i = 0; i < 1000; i++) {
      ;(i % 2 === 0 ? outside : input).focus()
      vi.advanceTimersByTime(0.6)
    }
    await vi.advanceTimersByTimeAsync(MENU_REFRESH_MS)
    // 600 ms of focus changes, then one more timer at most.
    expect(refreshes()).toBeGreaterThanOrEqual(1)
    expect(refreshes()).toBeLessThanOrEqual(Math.ceil(600 / MENU_REFRESH_MS) + 1)
    // The focus ended in the field: guarded items are off, the rest on.
    const last = new Map(shell.enabledCalls.map((c) => [c.id, c.enabled]))
    expect(last.get('nav.prevDay')).toBe(false)
    expect(last.get('task.delete')).toBe(false)
    expect(last.get('nav.today')).toBe(true)
    expect(last.has('edit.undo:text')).toBe(false)
    menu.dispose()
  })

  it('a focused field taken out of the page enables the day items again without a focus event', async () => {
    vi.useFakeTimers()
    const { shell, menu } = setup()
    await vi.runAllTimersAsync()
    await menu.settled()
    const input = focusField()
    await vi.advanceTimersByTimeAsync(MENU_REFRESH_MS)
    const last = () => new Map(shell.enabledCalls.map((c) => [c.id, c.enabled]))
    expect(last().get('nav.prevDay')).toBe(false)
    // Removed while focused: the page gets no focusout, the focus falls back to the body.
    const events: string[] = []
    document.addEventListener('focusout', () => events.push('focusout'), { once: true })
    input.remove()
    expect(document.activeElement).toBe(document.body)
    await vi.advanceTimersByTimeAsync(FOCUS_WATCH_MS + MENU_REFRESH_MS)
    expect(events).toEqual([])
    expect(last().get('nav.prevDay')).toBe(true)
    expect(last().get('task.moveUp')).toBe(true)
    // Not typing any more: the watch has stopped, nothing more is sent.
    shell.enabledCalls = []
    await vi.advanceTimersByTimeAsync(10 * FOCUS_WATCH_MS)
    expect(shell.enabledCalls).toEqual([])
    menu.dispose()
  })

  it('a view change requests a refresh; dispose stops everything', async () => {
    vi.useFakeTimers()
    const { shell, nav, locales, menu } = setup()
    await vi.runAllTimersAsync()
    shell.enabledCalls = []
    nav.getState().setView('routines')
    await vi.advanceTimersByTimeAsync(MENU_REFRESH_MS)
    expect(shell.enabledCalls.length).toBeGreaterThan(0)
    menu.dispose()
    shell.enabledCalls = []
    const sets = shell.sets
    nav.getState().setView('day')
    locales.getState().setLocale('zh-Hans')
    document.body.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    await vi.runAllTimersAsync()
    expect(shell.enabledCalls).toEqual([])
    expect(shell.sets).toBe(sets)
  })

  it('runs activated items by the typing rules', async () => {
    const { shell, handlers, editCommand, menu } = setup()
    await menu.settled()
    shell.activate('nav.prevDay')
    shell.activate('edit.undo:text')
    shell.activate('unknown.item')
    expect(handlers.get('nav.prevDay')).toHaveBeenCalledTimes(1)
    expect(handlers.get('edit.undo')).toHaveBeenCalledTimes(1)

    focusField()
    shell.activate('nav.prevDay') // guarded while typing: nothing
    shell.activate('nav.today') // not guarded
    shell.activate('edit.redo:text') // acts on the field
    expect(handlers.get('nav.prevDay')).toHaveBeenCalledTimes(1)
    expect(handlers.get('nav.today')).toHaveBeenCalledTimes(1)
    expect(handlers.get('edit.redo')).not.toHaveBeenCalled()
    expect(editCommand).toHaveBeenCalledWith('redo')
    menu.dispose()
  })

  it('a key press that also arrives as a menu activation runs once', async () => {
    const { shell, registry, handlers, menu } = setup()
    await menu.settled()
    registry.runAction('palette.toggle', 'key')
    shell.activate('palette.toggle')
    expect(handlers.get('palette.toggle')).toHaveBeenCalledTimes(1)
    menu.dispose()
  })
})
