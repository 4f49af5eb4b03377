import { act, createElement, StrictMode, useEffect } from 'react'
import { createRoot } from 'react-dom/client'
import { describe, expect, it, vi } from 'vitest'
import { fixedClock } from '../calendar'
import { createLocaleStore } from '../i18n'
import { createNavStore } from '../stores'
import { installDesktopIntegration, registerRootActions } from './app'
import { createFakeShell } from './fakeShell'
import { ACTION_NAMES } from './names'
import { createActionRegistry } from './registry'

;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

describe('root actions', () => {
  it('run the data layer and quit, and all go with the disposer', async () => {
    const registry = createActionRegistry()
    const deps = {
      undo: vi.fn(),
      redo: vi.fn(),
      backup: vi.fn(),
      exportMarkdown: vi.fn(),
      exportJson: vi.fn(),
      revealNotices: vi.fn(),
      quit: vi.fn(async () => {}),
    }
    const dispose = registerRootActions(deps, registry)
    for (const name of ['edit.undo', 'edit.redo', 'data.backup', 'data.exportMarkdown', 'data.exportJson', 'help.notices', 'app.quit'] as const) {
      expect(registry.runAction(name)).toBe(true)
    }
    for (const fn of Object.values(deps)) expect(fn).toHaveBeenCalledTimes(1)
    dispose()
    expect(ACTION_NAMES.filter((n) => registry.hasAction(n))).toEqual([])
  })
})

describe('desktop integration', () => {
  it('under StrictMode leaves one menu listener, one close hook and one drag listener, and none after unmount', async () => {
    const shell = createFakeShell()
    const registry = createActionRegistry()
    const today = vi.fn()
    registry.registerAction('nav.today', today)
    const flush = vi.fn(async () => {})
    const locales = createLocaleStore('en')
    const nav = createNavStore(fixedClock('2025-03-12 09:00'))
    function Root() {
      useEffect(() => installDesktopIntegration({ shell, locales, nav, registry, flush }), [])
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(StrictMode, null, createElement(Root))))

    shell.activate('nav.today')
    expect(today).toHaveBeenCalledTimes(1)
    shell.requestClose()
    await vi.waitFor(() => expect(shell.calls.filter((c) => c === 'window.close_ready')).toHaveLength(1))
    expect(flush).toHaveBeenCalledTimes(1)
    document.body.innerHTML = '<div class="qy-titlebar" id="bar"></div>'
    document.getElementById('bar')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, clientY: 5 }))
    await Promise.resolve()
    expect(shell.calls.filter((c) => c === 'window.start_dragging')).toHaveLength(1)

    await act(async () => root.unmount())
    shell.calls = []
    shell.activate('nav.today')
    shell.requestClose()
    document.getElementById('bar')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, clientY: 5 }))
    await new Promise((r) => setTimeout(r, 0))
    expect(today).toHaveBeenCalledTimes(1)
    expect(shell.calls).toEqual([])
  })

  it('does nothing in a plain browser', () => {
    const dispose = installDesktopIntegration({
      shell: null,
      locales: createLocaleStore('en'),
      nav: createNavStore(fixedClock('2025-03-12 09:00')),
    })
    expect(dispose).toBeTypeOf('function')
    dispose()
  })
})
