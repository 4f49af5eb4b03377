import { describe, expect, it, vi } from 'vitest'
import type { Bridge, BridgeEvent } from './bridge'
import { createDesktopShell, EVENT_CLOSE_REQUESTED, EVENT_MENU } from './shell'

function fakeBridge(answer: (command: string) => unknown = () => null) {
  const calls: Array<[string, unknown]> = []
  const handlers = new Map<string, Set<(e: BridgeEvent) => void>>()
  const bridge: Bridge = {
    async invoke(command, payload) {
      calls.push([command, payload])
      const value = answer(command)
      if (value instanceof Error) throw value
      return value
    },
    async listen(event, handler) {
      let set = handlers.get(event)
      if (!set) handlers.set(event, (set = new Set()))
      set.add(handler)
      return () => set.delete(handler)
    },
  }
  const emit = (event: string, payload: unknown) => {
    for (const h of [...(handlers.get(event) ?? [])]) h({ event, payload })
  }
  return { bridge, calls, emit }
}

const tick = () => new Promise((r) => setTimeout(r, 0))

describe('desktop shell', () => {
  it('sends the menu and window operations under their command names', async () => {
    const fake = fakeBridge((c) => (c === 'shell:app.version' ? '0.5.0' : null))
    const shell = createDesktopShell(fake.bridge)
    const bar = { menu: [{ id: 'menu.file', label: 'File', items: [{ kind: 'separator' as const }] }] }
    await shell.setMenu(bar)
    await shell.setMenuItemEnabled('nav.prevDay', false)
    await shell.closeReady()
    await shell.closeWindow()
    await shell.startDragging()
    await shell.titlebarDoubleClick()
    await shell.relaunch()
    expect(await shell.appVersion()).toBe('0.5.0')
    expect(fake.calls).toEqual([
      ['shell:menu.set', bar],
      ['shell:menu.set_enabled', { id: 'nav.prevDay', enabled: false }],
      ['shell:window.close_ready', {}],
      ['shell:window.close', {}],
      ['shell:window.start_dragging', {}],
      ['titlebar_double_click', {}],
      ['app_relaunch', {}],
      ['shell:app.version', {}],
    ])
  })

  it('delivers menu activations by id and close requests, until unsubscribed', async () => {
    const fake = fakeBridge()
    const shell = createDesktopShell(fake.bridge)
    const items = vi.fn()
    const closes = vi.fn()
    const stopItems = shell.onMenuItem(items)
    const stopCloses = shell.onCloseRequested(closes)
    await tick()
    fake.emit(EVENT_MENU, { id: 'task.new' })
    fake.emit(EVENT_MENU, { nothing: true })
    fake.emit(EVENT_MENU, null)
    fake.emit(EVENT_CLOSE_REQUESTED, null)
    stopItems()
    stopCloses()
    fake.emit(EVENT_MENU, { id: 'task.new' })
    fake.emit(EVENT_CLOSE_REQUESTED, null)
    expect(items.mock.calls).toEqual([['task.new']])
    expect(closes).toHaveBeenCalledTimes(1)
  })

  it('fails as a BackendError, and refuses an empty version', async () => {
    const fake = fakeBridge()
    fake.bridge.invoke = async (command) => {
      if (command === 'shell:app.version') return ''
      throw { code: 'not_allowed', message: 'shell command not allowed' }
    }
    const shell = createDesktopShell(fake.bridge)
    await expect(shell.setMenu({ menu: [] })).rejects.toMatchObject({ name: 'BackendError', code: 'not_allowed' })
    await expect(shell.appVersion()).rejects.toMatchObject({ code: 'ipc' })
  })
})
