import { describe, expect, it } from 'vitest'
import { foldWs, isBlankWs, trimEndWs, trimWs } from './text'

describe('white space as the core counts it', () => {
  // [input, trimmed]: the first rows are where String.prototype.trim gives another answer.
  const cases: [string, string][] = [
    ['\u0085Title\u0085', 'Title'], // next line: white space, which trim leaves
    ['\uFEFFTitle\uFEFF', '\uFEFFTitle\uFEFF'], // zero width no-break space: not white space, which trim removes
    ['\u0085\uFEFF a \uFEFF\u0085', '\uFEFF a \uFEFF'],
    [' \t\n\r\v\f\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000Title\u3000 ', 'Title'],
    ['\u200bTitle\u200b', '\u200bTitle\u200b'], // zero width space: not white space either
    ['a \u0085 b', 'a \u0085 b'], // inside the text nothing changes
    ['', ''],
  ]
  it.each(cases)('trims %j to %j', (input, trimmed) => {
    expect(trimWs(input)).toBe(trimmed)
  })

  it('trims the end only, tells blank text and folds runs to one blank', () => {
    expect(trimEndWs('\u0085 a\u0085 \uFEFF\u0085 ')).toBe('\u0085 a\u0085 \uFEFF')
    expect(isBlankWs('')).toBe(true)
    expect(isBlankWs(' \u0085\u3000\n')).toBe(true)
    expect(isBlankWs('\uFEFF')).toBe(false)
    expect(foldWs('\u0085 a \n\t\u0085 b\uFEFF c ')).toBe('a b\uFEFF c')
  })
})
