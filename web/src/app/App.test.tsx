import { StrictMode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ACTION_NAMES, actionRegistry } from '../actions'
import { act, render } from '../components/testRender'
import { App } from './App'
import type { AppFacilities } from './slots'

type Entry = { target: EventTarget; type: string; listener: unknown; capture: boolean }

/** Records listeners added to and removed from the window and the document. */
function trackListeners() {
  const live: Entry[] = []
  const restore: (() => void)[] = []
  for (const target of [window, document] as EventTarget[]) {
    const add = target.addEventListener
    const remove = target.removeEventListener
    const capture = (o: unknown) => (typeof o === 'boolean' ? o : !!(o as AddEventListenerOptions | undefined)?.capture)
    target.addEventListener = function (type: string, listener: unknown, options?: unknown) {
      live.push({ target, type, listener, capture: capture(options) })
      return add.call(this, type, listener as EventListener, options as AddEventListenerOptions)
    }
    target.removeEventListener = function (type: string, listener: unknown, options?: unknown) {
      const i = live.findIndex((e) => e.target === target && e.type === type && e.listener === listener && e.capture === capture(options))
      if (i >= 0) live.splice(i, 1)
      return remove.call(this, type, listener as EventListener, options as EventListenerOptions)
    }
    restore.push(() => {
      target.addEventListener = add
      target.removeEventListener = remove
    })
  }
  return { live, restore: () => restore.forEach((r) => r()) }
}

afterEach(() => {
  vi.useRealTimers()
})

describe('App', () => {
  it('under StrictMode, leaves no action, listener, timer or watcher behind once unmounted', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
    const listeners = trackListeners()
    const stops = vi.fn()
    const facilities: AppFacilities = {
      watchSupport: () => stops,
      startUpdates: async () => undefined,
      shouldShowOnboarding: () => false,
    }
    const view = render(
      <StrictMode>
        <App facilities={facilities} />
      </StrictMode>,
    )
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50)
    })
    expect(document.querySelector('.qy-app')).not.toBeNull()
    // The day page registers its row actions once its groups are drawn (once the day is read).
    await vi.waitFor(() => expect(actionRegistry.hasAction('task.new')).toBe(true), { timeout: 10_000 })
    for (const name of ['nav.nextDay', 'edit.undo', 'data.backup', 'help.notices', 'app.quit', 'task.new'] as const) {
      expect(actionRegistry.hasAction(name), name).toBe(true)
    }
    expect(listeners.live.some((e) => e.type === 'keydown')).toBe(true)

    view.unmount()
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50)
    })
    expect(ACTION_NAMES.filter((name) => actionRegistry.hasAction(name))).toEqual([])
    // React keeps one document listener for its select events and the motion library one window
    // listener for layout measurements, for the life of the page; nothing else may stay.
    const left = listeners.live.map((e) => `${e.target === window ? 'window' : 'document'} ${e.type}`)
    expect(left.filter((l) => l !== 'document selectionchange' && l !== 'window resize')).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
    // StrictMode mounts twice: each start of the support watcher has been stopped.
    expect(stops).toHaveBeenCalledTimes(2)
    listeners.restore()
  })
})

describe('the view area on a date switch', () => {
  // Setting the area's scroll position lays out the new page at once, before its frame; so it is
  // set only when the area was scrolled.
  it.each([
    ['scrolled down', 240, [0]],
    ['at the top', 0, []],
  ])('%s: the new page starts at the top', async (_, scrolledTo, writes) => {
    const { navStore } = await import('../stores/nav')
    const view = render(<App facilities={{ watchSupport: () => () => undefined, startUpdates: async () => undefined, shouldShowOnboarding: () => false }} />)
    const area = document.querySelector<HTMLElement>('.qy-viewarea')!
    let top = 0
    const written: number[] = []
    Object.defineProperty(area, 'scrollTop', {
      configurable: true,
      get: () => top,
      set: (v: number) => {
        written.push(v)
        top = v
      },
    })
    top = scrolledTo
    act(() => void area.dispatchEvent(new Event('scroll')))
    act(() => navStore.getState().stepDay(1))
    expect(written).toEqual(writes)
    expect(area.scrollTop).toBe(0)
    act(() => navStore.getState().stepDay(-1))
    expect(written).toEqual(writes)
    view.unmount()
  })
})
