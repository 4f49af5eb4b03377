import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { pulseRows, pulseRowsWhenShown, selectorOf } from './rowPulse'

describe('row pulse', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    document.body.innerHTML = '<div data-task-id="a"></div>'
  })
  afterEach(() => vi.useRealTimers())

  it('escapes quotes and backslashes in selectors', () => {
    expect(selectorOf({ kind: 'task', id: 'a"b\\c' })).toBe('[data-task-id="a\\"b\\\\c"]')
    expect(selectorOf({ kind: 'note', date: '2026-11-16' })).toBe('section[aria-labelledby="qy-note-2026-11-16"]')
  })

  it('restarts the highlight and removes it 1200 ms after the second pulse', () => {
    const el = document.querySelector('[data-task-id="a"]')!
    pulseRows([{ kind: 'task', id: 'a' }])
    vi.advanceTimersByTime(1000)
    pulseRows([{ kind: 'task', id: 'a' }])
    vi.advanceTimersByTime(1000)
    expect(el.classList.contains('qy-pulse')).toBe(true)
    vi.advanceTimersByTime(200)
    expect(el.classList.contains('qy-pulse')).toBe(false)
  })

  it('highlights a row that shows up within the wait, and gives up after it', async () => {
    const shown = pulseRowsWhenShown([{ kind: 'task', id: 'late' }])
    vi.advanceTimersByTime(300)
    document.body.insertAdjacentHTML('beforeend', '<div data-task-id="late"></div>')
    await vi.advanceTimersByTimeAsync(200)
    expect(await shown).toBe(1)
    const never = pulseRowsWhenShown([{ kind: 'task', id: 'never' }])
    await vi.advanceTimersByTimeAsync(1600)
    expect(await never).toBe(0)
  })
})
