// Opening and closing the settings view gives the focus back to where it was, once the view is gone.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { navStore } from '../stores'
import { closeSettingsView, openSettingsView, toggleSettingsView } from './settingsViewFocus'

/** Runs the frames asked for so far, one at a time, as the page would. */
function frames() {
  const queued: FrameRequestCallback[] = []
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => queued.push(fn))
  return () => {
    for (const fn of queued.splice(0)) fn(0)
  }
}

function button(name: string, parent: HTMLElement = document.body): HTMLButtonElement {
  const b = document.createElement('button')
  b.textContent = name
  parent.append(b)
  return b
}

afterEach(() => {
  if (navStore.getState().view === 'settings') navStore.getState().closeSettings()
  document.body.replaceChildren()
  vi.unstubAllGlobals()
})

describe('the settings view', () => {
  it('gives the focus back to where it was after the frame that closes it, and opens only once', () => {
    const runFrames = frames()
    const origin = button('Settings')
    origin.focus()
    openSettingsView()
    expect(navStore.getState().view).toBe('settings')
    const inside = button('Theme')
    inside.focus()
    openSettingsView() // already open: the place to go back to stays the first one
    toggleSettingsView()
    expect(navStore.getState().view).not.toBe('settings')
    expect(document.activeElement).toBe(inside)
    runFrames()
    expect(document.activeElement).toBe(origin)
  })

  it.each([
    ['left the page', (origin: HTMLElement) => origin.remove()],
    ['moved into the settings view', (origin: HTMLElement) => {
      const view = document.createElement('div')
      view.setAttribute('data-qy-settings', '')
      document.body.append(view)
      view.append(origin)
    }],
  ])('leaves the focus alone when the element it came from has %s', (_, change) => {
    const runFrames = frames()
    const origin = button('Settings')
    origin.focus()
    toggleSettingsView()
    const other = button('Elsewhere')
    other.focus()
    change(origin)
    closeSettingsView()
    runFrames()
    expect(document.activeElement).toBe(other)
  })

  it('has nothing to give back when the page had no focus', () => {
    const runFrames = frames()
    openSettingsView()
    const other = button('Elsewhere')
    other.focus()
    closeSettingsView()
    runFrames()
    expect(document.activeElement).toBe(other)
  })
})
