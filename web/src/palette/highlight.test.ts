import { describe, expect, it } from 'vitest'
import { cleanNoteSnippet, highlightTerms } from './highlight'

/** Highlighted pieces in brackets. */
const marked = (text: string, query: string) => highlightTerms(text, query).map((p) => (p.hit ? `[${p.text}]` : p.text)).join('')

describe('highlightTerms', () => {
  it.each([
    ['Buy milk', 'milk', 'Buy [milk]'],
    ['Buy MILK and Milk', 'milk', 'Buy [MILK] and [Milk]'],
    ['Buy milk', '', 'Buy milk'],
    ['Buy milk', '   ', 'Buy milk'],
    ['Call mom about mom', 'mom call', '[Call] [mom] about [mom]'],
    // Two terms at the same place: the longer one wins.
    ['standup notes', 'stand standup', '[standup] notes'],
    // Overlapping terms: the earlier one, then the search goes on after it.
    ['abcd', 'abc bcd', '[abc]d'],
    // Only A to Z change case: "É" is not "é".
    ['Écrire à Émile', 'émile', 'Écrire à Émile'],
    ['买牛奶 milk', '牛奶', '买[牛奶] milk'],
    ['', 'x', ''],
  ])('%j with %j → %j', (text, query, expected) => {
    expect(marked(text, query)).toBe(expected)
  })

  it('never loses or repeats text', () => {
    const text = 'aa ab ba bb aab'
    expect(highlightTerms(text, 'a ab b').map((p) => p.text).join('')).toBe(text)
  })
})

describe('cleanNoteSnippet', () => {
  it.each([
    ['# Plan\n- [ ] call **mom** about _the_ trip', 'Plan call mom about _the_ trip'],
    ['…see [the doc](https://example.org/x) and ![logo](a.png)', '…see the doc and logo'],
    ['…ample.org/x) then more', '…ample.org/x) then more'],
    ['…cut](https://example.org) then more', '…cut then more'],
    ['mail <me@example.org> or <https://example.org/a>', 'mail me@example.org or https://example.org/a'],
    ['> quoted\n>> deeper', 'quoted deeper'],
    ['a\n\n---\n\nb *** c', 'a b c'],
    ['__bold__ and ~~gone~~ and *it*', 'bold and gone and it'],
    ['use `npm ci` or ``a`b``', 'use npm ci or ab'],
    ['stray ` tick', 'stray tick'],
    ['1. first  2) second', 'first 2) second'],
    ['+ item', 'item'],
    ['* [x] done item', 'done item'],
    // Escaped characters stand for themselves and are not read as marks.
    ['2 \\* 3 \\* 4 and \\# not a heading and \\[x\\](y)', '2 * 3 * 4 and # not a heading and [x](y)'],
    ['a\\\\b', 'a\\b'],
    ['  spaced\t\tout  ', 'spaced out'],
  ])('%j → %j', (snippet, expected) => {
    expect(cleanNoteSnippet(snippet)).toBe(expected)
  })

  it('leaves private-use characters of the note alone', () => {
    // U+E02A is what a protected "*" would turn into; planes 15 and 16 hold private use too.
    const text = 'icons \uE02A \uE000 \u{F0001} \u{10FFFD} and \\* here'
    expect(cleanNoteSnippet(text)).toBe('icons \uE02A \uE000 \u{F0001} \u{10FFFD} and * here')
  })
})
