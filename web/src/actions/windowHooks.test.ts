import { act, createElement, StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createFakeShell } from './fakeShell'
import { createActionRegistry } from './registry'
import { installSwipeNavigation, initialSwipeState, swipeStep, useSwipeNavigation, type WheelSample } from './swipe'
import { createAppFlows, installTitleBarDrag, installWindowHooks, titleBarPress } from './windowHooks'

afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

describe('close hook', () => {
  it('answers close_ready once the notes are saved', async () => {
    const shell = createFakeShell()
    let saved!: () => void
    const flush = vi.fn(() => new Promise<void>((resolve) => (saved = resolve)))
    const remove = installWindowHooks({ shell, flush })
    shell.requestClose()
    await Promise.resolve()
    expect(flush).toHaveBeenCalledTimes(1)
    expect(shell.calls).toEqual([])
    saved()
    await vi.waitFor(() => expect(shell.calls).toEqual(['window.close_ready']))
    remove()
    shell.requestClose()
    await new Promise((r) => setTimeout(r, 0))
    expect(flush).toHaveBeenCalledTimes(1)
  })

  it('a hung save still lets the window close at 2000 ms', async () => {
    vi.useFakeTimers()
    const shell = createFakeShell()
    installWindowHooks({ shell, flush: () => new Promise(() => {}) })
    shell.requestClose()
    await vi.advanceTimersByTimeAsync(1999)
    expect(shell.calls).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(shell.calls).toEqual(['window.close_ready'])
  })

  it('a failing save still closes', async () => {
    const shell = createFakeShell()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    installWindowHooks({
      shell,
      flush: () => {
        throw new Error('boom')
      },
    })
    shell.requestClose()
    await vi.waitFor(() => expect(shell.calls).toEqual(['window.close_ready']))
    error.mockRestore()
  })
})

describe('quit and relaunch', () => {
  it('quit saves first, then closes the window; a failed close clears the flag', async () => {
    const shell = createFakeShell()
    const order: string[] = []
    const flows = createAppFlows({ shell, flush: async () => void order.push('flush') })
    shell.closeWindow = async () => {
      order.push('close')
    }
    await flows.quitApp()
    expect(order).toEqual(['flush', 'close'])
    expect(flows.quitting()).toBe(true)

    const failing = createAppFlows({ shell, flush: async () => {} })
    shell.closeWindow = () => Promise.reject(new Error('no window'))
    await expect(failing.quitApp()).rejects.toThrow('no window')
    expect(failing.quitting()).toBe(false)
  })

  it('relaunch runs once at a time, never during a quit, and clears its flag whatever happens', async () => {
    const shell = createFakeShell()
    let release!: () => void
    const flows = createAppFlows({ shell, flush: () => new Promise<void>((r) => (release = r)) })
    const first = flows.relaunchApp()
    const second = flows.relaunchApp()
    expect(flows.relaunching()).toBe(true)
    release()
    await Promise.all([first, second])
    expect(shell.calls).toEqual(['app_relaunch'])
    expect(flows.relaunching()).toBe(false)

    shell.relaunch = () => Promise.reject(new Error('spawn failed'))
    const again = createAppFlows({ shell, flush: async () => {} })
    await expect(again.relaunchApp()).rejects.toThrow('spawn failed')
    expect(again.relaunching()).toBe(false)

    const quitting = createAppFlows({ shell, flush: async () => {} })
    shell.relaunch = vi.fn(async () => {})
    await quitting.quitApp()
    await quitting.relaunchApp()
    expect(shell.relaunch).not.toHaveBeenCalled()
  })

  it('in a plain browser quit only saves and relaunch reloads', async () => {
    const flush = vi.fn(async () => {})
    const reload = vi.fn()
    const flows = createAppFlows({ shell: null, flush, reload })
    await flows.quitApp()
    await flows.relaunchApp()
    expect(flush).toHaveBeenCalledTimes(1)
    expect(reload).toHaveBeenCalledTimes(1)
    expect(flows.quitting()).toBe(false)
  })
})

describe('swipe', () => {
  const sample = (deltaX: number, t: number, deltaY = 0, ctrlKey = false): WheelSample => ({ deltaX, deltaY, ctrlKey, t })
  // Each case: the events of one run (deltaX, t, deltaY?, ctrl?) and the steps they fire.
  const cases: Array<[what: string, events: WheelSample[], steps: number[]]> = [
    ['59 px does nothing', [sample(30, 0), sample(29, 10)], []],
    ['60 px steps once to the next day', [sample(30, 0), sample(30, 10), sample(30, 20), sample(30, 30)], [1]],
    ['leftward steps back', [sample(-40, 0), sample(-20, 10)], [-1]],
    ['a pinch (Control held) is ignored', [sample(80, 0, 0, true)], []],
    ['mostly vertical motion changes nothing', [sample(60, 0, 40)], []],
    ['a pause over 120 ms starts again from zero', [sample(40, 0), sample(40, 121)], []],
    ['a new gesture within 350 ms does not step', [sample(70, 0), sample(70, 200)], [1]],
    ['a new gesture after 350 ms steps again', [sample(70, 0), sample(70, 350)], [1, 1]],
    ['the cooldown also covers one long gesture', [sample(70, 0), ...Array.from({ length: 10 }, (_, i) => sample(70, 100 * (i + 1)))], [1]],
  ]
  it.each(cases)('%s', (_what, events, steps) => {
    const state = initialSwipeState()
    expect(events.map((e) => swipeStep(state, e)).filter((s) => s !== 0)).toEqual(steps)
  })

  it('runs the day actions from a passive wheel listener, until removed', () => {
    const registry = createActionRegistry()
    const next = vi.fn()
    registry.registerAction('nav.nextDay', next)
    const el = document.createElement('div')
    const add = vi.spyOn(el, 'addEventListener')
    const remove = installSwipeNavigation(el, registry)
    expect(add).toHaveBeenCalledWith('wheel', expect.any(Function), { passive: true })
    el.dispatchEvent(new WheelEvent('wheel', { deltaX: 80 }))
    expect(next).toHaveBeenCalledTimes(1)
    remove()
    el.dispatchEvent(new WheelEvent('wheel', { deltaX: 80 }))
    expect(next).toHaveBeenCalledTimes(1)
  })
})

describe('useSwipeNavigation', () => {
  it('under StrictMode steps once per swipe, only while enabled, and not after unmount', async () => {
    ;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true
    const registry = createActionRegistry()
    const next = vi.fn()
    registry.registerAction('nav.nextDay', next)
    const el = document.createElement('main')
    let t = 1000
    const swipe = () => {
      t += 1000
      el.dispatchEvent(new WheelEvent('wheel', { deltaX: 80 }))
    }
    vi.spyOn(performance, 'now').mockImplementation(() => t)
    function Root({ enabled }: { enabled: boolean }) {
      useSwipeNavigation(el, enabled, registry)
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(StrictMode, null, createElement(Root, { enabled: true }))))
    swipe()
    expect(next).toHaveBeenCalledTimes(1)
    await act(async () => root.render(createElement(StrictMode, null, createElement(Root, { enabled: false }))))
    swipe()
    expect(next).toHaveBeenCalledTimes(1)
    await act(async () => root.render(createElement(StrictMode, null, createElement(Root, { enabled: true }))))
    await act(async () => root.unmount())
    swipe()
    expect(next).toHaveBeenCalledTimes(1)
    vi.restoreAllMocks()
  })
})

describe('title bar', () => {
  function fixture() {
    document.body.innerHTML = `
      <header class="qy-titlebar"><span id="bar">Today</span><button id="btn">x</button>
        <div data-no-drag><span id="nodrag">n</span></div></header>
      <div class="qy-corner" id="corner"></div>
      <main id="main"></main>`
    return (id: string) => document.getElementById(id)!
  }
  const press = (target: Element, init: Partial<MouseEvent> = {}) => ({
    button: 0,
    ctrlKey: false,
    pageY: 20,
    detail: 1,
    target,
    ...init,
  })

  it.each([
    ['a press on the bar drags', 'bar', {}, 'drag'],
    ['a double press sends the double-click command', 'bar', { detail: 2 }, 'double'],
    ['the corner drags too', 'corner', {}, 'drag'],
    ['a button does neither', 'btn', { detail: 2 }, 'none'],
    ['data-no-drag does neither', 'nodrag', {}, 'none'],
    ['outside the drag areas', 'main', {}, 'none'],
    ['at 56 px and below', 'bar', { pageY: 56 }, 'none'],
    ['above the page', 'bar', { pageY: -1 }, 'none'],
    ['the secondary button', 'bar', { button: 2 }, 'none'],
    ['with Control held', 'bar', { ctrlKey: true }, 'none'],
  ] as const)('%s', (_what, id, init, expected) => {
    const get = fixture()
    expect(titleBarPress(press(get(id), init))).toBe(expected)
  })

  it('the listener prevents the default and calls the shell once per press', async () => {
    const get = fixture()
    const shell = createFakeShell()
    const remove = installTitleBarDrag(shell)
    const first = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, clientY: 10 })
    get('bar').dispatchEvent(first)
    get('bar').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 2, clientY: 10 }))
    get('btn').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 2, clientY: 10 }))
    remove()
    get('bar').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, clientY: 10 }))
    await Promise.resolve()
    expect(first.defaultPrevented).toBe(true)
    expect(shell.calls).toEqual(['window.start_dragging', 'titlebar_double_click'])
  })
})
