import { StrictMode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, render } from '../components/testRender'
import { backend } from '../data'
import { CommandPalette } from './CommandPalette'
import { paletteStore } from './paletteStore'

afterEach(() => {
  act(() => paletteStore.getState().setOpen(false))
  vi.restoreAllMocks()
  vi.useRealTimers()
})

/** Types into the palette's input as the browser would. */
function type(field: HTMLInputElement, text: string) {
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!
    set.call(field, text)
    field.dispatchEvent(new Event('input', { bubbles: true }))
  })
}

describe('CommandPalette', () => {
  it('searches under StrictMode, whose second mount must not leave a stopped search behind', async () => {
    vi.useFakeTimers()
    const search = vi.spyOn(backend, 'search').mockResolvedValue([])
    const view = render(
      <StrictMode>
        <CommandPalette />
      </StrictMode>,
    )
    act(() => paletteStore.getState().setOpen(true))
    const field = document.querySelector<HTMLInputElement>('.qy-pal__input')!
    expect(document.activeElement).toBe(field)
    type(field, 'milk')
    expect(field.value).toBe('milk')
    await act(async () => {
      await vi.advanceTimersByTimeAsync(120)
    })
    expect(search).toHaveBeenCalledExactlyOnceWith('milk', 30)
    expect(document.querySelector('.qy-pal__empty')?.textContent).toBe('No matches')
    view.unmount()
  })

  it('gives the focus back to where it was, and each opening starts with an empty input', async () => {
    const view = render(<CommandPalette />)
    const before = document.createElement('button')
    document.body.appendChild(before)
    before.focus()
    act(() => paletteStore.getState().setOpen(true))
    const field = document.querySelector<HTMLInputElement>('.qy-pal__input')!
    type(field, 'theme')
    expect(document.querySelectorAll('[role="option"]')).toHaveLength(3)
    act(() => paletteStore.getState().setOpen(false))
    expect(document.activeElement).toBe(before)
    // The leaving palette ignores the pointer and assistive technology until it is gone.
    const leaving = document.querySelector('.qy-pal-layer')
    if (leaving) expect([leaving.getAttribute('aria-hidden'), leaving.hasAttribute('data-leaving')]).toEqual(['true', true])
    await act(() => vi.waitFor(() => expect(document.querySelector('.qy-pal-layer')).toBeNull()))
    act(() => paletteStore.getState().setOpen(true))
    expect(document.querySelector<HTMLInputElement>('.qy-pal__input')!.value).toBe('')
    expect(document.querySelectorAll('[role="option"]')).toHaveLength(14)
    before.remove()
    view.unmount()
  })
})
