import { act, createElement, StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { describe, expect, it, vi } from 'vitest'
import { fixedClock } from '../calendar'
import { createNavStore } from '../stores'
import { installKeyboardShortcuts, useKeyboardShortcuts } from './keys'
import { ACTION_NAMES } from './names'
import { registerNavigationActions } from './navigation'
import { createActionRegistry } from './registry'

;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

function press(code: string, init: KeyboardEventInit = {}, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

describe('key listener', () => {
  it('runs the first registered row, falls through unregistered ones, and leaves claimed keys alone', () => {
    const registry = createActionRegistry()
    const deselect = vi.fn()
    const closeSettings = vi.fn()
    registry.registerAction('task.deselect', deselect)
    const remove = installKeyboardShortcuts(window, { registry, mac: false })

    // settings.close is not registered: Escape falls through to task.deselect.
    expect(press('Escape').defaultPrevented).toBe(true)
    expect(deselect).toHaveBeenCalledTimes(1)

    // With settings open, Escape closes them and does not deselect as well.
    const removeClose = registry.registerAction('settings.close', closeSettings)
    press('Escape')
    expect(closeSettings).toHaveBeenCalledTimes(1)
    expect(deselect).toHaveBeenCalledTimes(1)
    removeClose()

    // A key that a field or dialog already handled runs nothing.
    const claim = (e: Event) => e.preventDefault()
    document.body.addEventListener('keydown', claim)
    press('Escape')
    document.body.removeEventListener('keydown', claim)
    expect(deselect).toHaveBeenCalledTimes(1)

    // No registered row: the key stays with the browser.
    expect(press('KeyK', { ctrlKey: true }).defaultPrevented).toBe(false)

    remove()
    press('Escape')
    expect(deselect).toHaveBeenCalledTimes(1)
  })

  it('under StrictMode runs each key once and leaves no listener after unmount', async () => {
    const registry = createActionRegistry()
    const today = vi.fn()
    registry.registerAction('nav.today', today)
    function Root() {
      useKeyboardShortcuts({ registry, mac: false })
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(StrictMode, null, createElement(Root))))
    press('KeyT')
    expect(today).toHaveBeenCalledTimes(1)
    await act(async () => root.unmount())
    press('KeyT')
    expect(today).toHaveBeenCalledTimes(1)
  })
})

describe('navigation actions', () => {
  it('drive the navigation store, and settings.close exists exactly while settings show', () => {
    const registry = createActionRegistry()
    const nav = createNavStore(fixedClock('2025-03-12 09:00'))
    const dispose = registerNavigationActions(nav, undefined, registry)

    registry.runAction('nav.nextDay')
    registry.runAction('nav.nextDay')
    expect(nav.getState().date).toBe('2025-03-14')
    registry.runAction('nav.prevDay')
    expect(nav.getState().date).toBe('2025-03-13')
    registry.runAction('nav.today')
    expect(nav.getState().date).toBe('2025-03-12')
    registry.runAction('view.routines')
    expect(nav.getState().view).toBe('routines')

    expect(registry.hasAction('settings.close')).toBe(false)
    registry.runAction('settings.toggle')
    expect(nav.getState().view).toBe('settings')
    expect(registry.hasAction('settings.close')).toBe(true)
    registry.runAction('settings.close')
    expect(nav.getState().view).toBe('routines')
    expect(registry.hasAction('settings.close')).toBe(false)

    registry.runAction('settings.open')
    dispose()
    expect(ACTION_NAMES.filter((name) => registry.hasAction(name))).toEqual([])
    // The disposer also stopped following the view.
    nav.getState().closeSettings()
    nav.getState().openSettings()
    expect(registry.hasAction('settings.close')).toBe(false)
  })

  it('uses the settings-view operations it is given', () => {
    const registry = createActionRegistry()
    const nav = createNavStore(fixedClock('2025-03-12 09:00'))
    const ops = { open: vi.fn(), close: vi.fn(), toggle: vi.fn() }
    registerNavigationActions(nav, ops, registry)
    registry.runAction('settings.open')
    registry.runAction('settings.toggle')
    expect(ops.open).toHaveBeenCalledTimes(1)
    expect(ops.toggle).toHaveBeenCalledTimes(1)
  })
})
