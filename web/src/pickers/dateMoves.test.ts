import { describe, expect, it } from 'vitest'
import { pickerMove } from './dateMoves'
import { calendarMove } from '../sidebar'

describe('date picker moves', () => {
  it.each([
    // cursor month, active, key, expected month, expected active
    ['2025-01', '2025-01-31', 'PageDown', '2025-02', '2025-02-28'],
    ['2024-01', '2024-01-31', 'PageDown', '2024-02', '2024-02-29'],
    ['2025-03', '2025-03-31', 'PageUp', '2025-02', '2025-02-28'],
    ['2025-03', '2025-03-12', 'ArrowDown', '2025-03', '2025-03-19'],
    ['2025-03', '2025-03-01', 'ArrowLeft', '2025-02', '2025-02-28'],
    ['2025-12', '2025-12-29', 'ArrowDown', '2026-01', '2026-01-05'],
  ])('in %s from %s, %s shows %s with %s active', (month, active, key, toMonth, toActive) => {
    expect(pickerMove({ month, active }, key)).toEqual({ month: toMonth, active: toActive })
  })

  it('counts arrows from the focused day and ignores other keys', () => {
    expect(pickerMove({ month: '2025-03', active: '2025-03-12' }, 'ArrowRight', '2025-03-20')).toEqual({ month: '2025-03', active: '2025-03-21' })
    expect(pickerMove({ month: '2025-03', active: '2025-03-12' }, 'a')).toBeUndefined()
  })

  it('switches the month for a day still visible in the grid, where the sidebar calendar does not', () => {
    // 1 April 2025 is shown in March's grid (weeks from Monday).
    expect(pickerMove({ month: '2025-03', active: '2025-03-31' }, 'ArrowRight')?.month).toBe('2025-04')
    expect(calendarMove('ArrowRight', '2025-03-31', '2025-03', 1)?.month).toBe('2025-03')
  })
})
