import { afterEach, describe, expect, it, vi } from 'vitest'
import { createStore } from 'zustand/vanilla'
import type { Theme } from '../backend'
import { hasTextPayload, installDropGuard, isTextTarget } from './dropGuard'
import { applyTheme, syncTheme, WINDOW_SET_THEME } from './theme'

describe('theme', () => {
  afterEach(() => document.documentElement.removeAttribute('data-theme'))

  it('sets data-theme for light and dark and removes it for system, telling the window', () => {
    const invoke = vi.fn(() => Promise.reject(new Error('refused')))
    const bridge = { invoke, listen: vi.fn() }
    applyTheme('dark', document.documentElement, bridge)
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    applyTheme('system', document.documentElement, bridge)
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false)
    expect(invoke.mock.calls).toEqual([
      [WINDOW_SET_THEME, { theme: 'dark' }],
      [WINDOW_SET_THEME, { theme: null }],
    ])
  })

  it('applies again only when the theme itself changes', () => {
    const store = createStore<{ settings: { theme: Theme; weekStart: number } }>()(() => ({ settings: { theme: 'light', weekStart: 1 } }))
    const applied: Theme[] = []
    const stop = syncTheme(store, (t) => applied.push(t))
    store.setState({ settings: { theme: 'light', weekStart: 7 } })
    store.setState({ settings: { theme: 'dark', weekStart: 7 } })
    stop()
    store.setState({ settings: { theme: 'system', weekStart: 7 } })
    expect(applied).toEqual(['light', 'dark'])
  })
})

function dragEvent(type: string, data: Record<string, string>, files = false, throwing = false) {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent
  const types = [...Object.keys(data), ...(files ? ['Files'] : [])]
  Object.defineProperty(event, 'dataTransfer', {
    value: {
      types,
      getData: (t: string) => {
        if (throwing) throw new Error('no access')
        return data[t] ?? ''
      },
    },
  })
  return event
}

describe('drop guard', () => {
  it.each([
    ['<textarea></textarea>', true],
    ['<input>', true],
    ['<input type="SEARCH">', true],
    ['<input type="checkbox">', false],
    ['<div contenteditable="true"><b>x</b></div>', true],
    ['<div contenteditable="false">x</div>', false],
    ['<div>x</div>', false],
  ])('%s is a text target: %s', (html, expected) => {
    document.body.innerHTML = html
    const el = document.body.firstElementChild!
    expect(isTextTarget(el.firstElementChild ?? el)).toBe(expected)
  })

  it('treats a failing read of the payload as empty', () => {
    expect(hasTextPayload(dragEvent('drop', { 'text/plain': 'x' }, false, true))).toBe(false)
  })

  it('swallows a file drop before the page sees it, lets text reach text fields, and accepts drags elsewhere', () => {
    document.body.innerHTML = '<input id="field"><div id="area"></div>'
    const stop = installDropGuard(window)
    const seen = vi.fn()
    document.body.addEventListener('drop', seen)
    const fileDrop = dragEvent('drop', {}, true)
    document.getElementById('area')!.dispatchEvent(fileDrop)
    expect(fileDrop.defaultPrevented).toBe(true)
    expect(seen).not.toHaveBeenCalled()

    const textOnField = dragEvent('drop', { 'text/plain': 'hello' })
    document.getElementById('field')!.dispatchEvent(textOnField)
    expect(textOnField.defaultPrevented).toBe(false)

    const overArea = dragEvent('dragover', { 'text/plain': 'hello' })
    document.getElementById('area')!.dispatchEvent(overArea)
    expect(overArea.defaultPrevented).toBe(true)

    const mixed = dragEvent('drop', { 'text/uri-list': 'https://x' }, true)
    document.getElementById('field')!.dispatchEvent(mixed)
    expect(seen).toHaveBeenCalledTimes(2)
    expect(mixed.defaultPrevented).toBe(true)
    stop()
  })
})
