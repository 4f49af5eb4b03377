// Speed of quick add: `npm run bench`. A typical line must parse in well under
// 0.2 ms and a pasted 10,000-character line in under 50 ms, whatever its shape.
import { bench, describe } from 'vitest'
import { parseDateQuery, parseQuickAdd } from './parser'
import { LONG_LINES, TYPICAL_LINES } from './bench-lines'

const TODAY = '2025-03-12'

describe('typical lines', () => {
  for (const line of TYPICAL_LINES) {
    bench(line, () => {
      parseQuickAdd(line, TODAY)
    })
  }
  bench('date query "next fri"', () => {
    parseDateQuery('next fri', TODAY)
  })
})

describe('10,000-character lines', () => {
  for (const [name, line] of Object.entries(LONG_LINES)) {
    // A different line each time, so that nothing remembered from parsing the same line helps.
    let run = 0
    bench(
      name,
      () => {
        parseQuickAdd(`${run++ % 10} ${line}`, TODAY)
      },
      { time: 300, iterations: 5 },
    )
  }
})
