import { describe, expect, it } from 'vitest'
import { cellsBetween } from './selectionDisc'

describe('how far the day left lies from the day chosen in the month grid', () => {
  // March 2025 starts on a Saturday: from Monday, its grid runs from Feb 24 to Apr 6; from Sunday,
  // from Feb 23 to Apr 5.
  it.each([
    ['the next day in the same week', '2025-03-12', '2025-03-13', 1, { cols: -1, rows: 0 }],
    ['the day before', '2025-03-13', '2025-03-12', 1, { cols: 1, rows: 0 }],
    ['a week later', '2025-03-12', '2025-03-19', 1, { cols: 0, rows: -1 }],
    ['across the end of a row', '2025-03-16', '2025-03-17', 1, { cols: 6, rows: -1 }],
    ['the same step in a week from Sunday stays in its row', '2025-03-16', '2025-03-17', 7, { cols: -1, rows: 0 }],
    ['from a day of the month before shown in the grid', '2025-02-24', '2025-03-01', 1, { cols: -5, rows: 0 }],
    ['to the last cell of the grid', '2025-03-01', '2025-04-06', 1, { cols: -1, rows: -5 }],
  ] as const)('%s', (_, left, chosen, weekStart, cells) => {
    expect(cellsBetween(left, chosen, '2025-03', weekStart)).toEqual(cells)
  })

  it.each([
    ['a day left before the grid', '2025-02-23', '2025-03-01', 1],
    ['a day left after the grid', '2025-04-07', '2025-04-06', 1],
    ['a day chosen outside the grid', '2025-03-31', '2025-04-07', 1],
    ['the week from Sunday ends the grid a day earlier', '2025-04-06', '2025-04-05', 7],
  ] as const)('none when %s', (_, left, chosen, weekStart) => {
    expect(cellsBetween(left, chosen, '2025-03', weekStart)).toBeNull()
  })
})
