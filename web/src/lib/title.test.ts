import { describe, expect, it } from 'vitest'
import { checkTitle } from './title'

describe('the title rule, as the core checks a title', () => {
  const x = (n: number) => 'x'.repeat(n)
  // [typed, kind, title as stored]. The core trims its own white space (U+0085 is white space,
  // U+FEFF is not) and counts code points.
  const cases: [string, string, string][] = [
    [x(500), 'ok', x(500)],
    [x(501), 'tooLong', x(501)],
    [x(500) + '\uFEFF', 'tooLong', x(500) + '\uFEFF'],
    ['\u0085' + x(500), 'ok', x(500)],
    [' \u3000' + x(500) + '\u2028\n', 'ok', x(500)],
    ['\u0085', 'blank', ''],
    [' \t\u00a0\u3000', 'blank', ''],
    ['\uFEFF', 'ok', '\uFEFF'],
    ['😀'.repeat(500), 'ok', '😀'.repeat(500)], // 1000 UTF-16 units, 500 characters
    ['😀'.repeat(501), 'tooLong', '😀'.repeat(501)],
    ['字'.repeat(499) + '😀', 'ok', '字'.repeat(499) + '😀'],
  ]
  it.each(cases)('%#: %s', (typed, kind, title) => {
    expect(checkTitle(typed)).toEqual({ kind, title })
  })
})
