import { describe, expect, it } from 'vitest'
import { EditorState, type Transaction } from '@tiptap/pm/state'
import { readNoteIn } from './reader'
import { noteSchema } from './schema'
import { onlyInsertsWordText } from './quietAutolink'

const state = EditorState.create({ doc: readNoteIn('a https://example.com b\n\nsecond', noteSchema) })
const end = 1 + 'a https://example.com b'.length
const tr = () => state.tr

describe('changes the autolinking never acts on', () => {
  it.each<[string, () => Transaction[], boolean]>([
    ['a letter typed', () => [tr().insertText('x', end)], true],
    ['a word pasted as text', () => [tr().insertText('word', 3)], true],
    ['letters in two transactions', () => [tr().insertText('x', end), tr().insertText('y', 2)], true],
    ['a space typed after an address', () => [tr().insertText(' ', end)], false],
    ['text with a space inside', () => [tr().insertText('x y', end)], false],
    ['a no-break space', () => [tr().insertText('\u00a0', end)], false],
    ['a letter typed over a selection', () => [tr().insertText('x', 2, 4)], false],
    ['a deletion', () => [tr().delete(2, 4)], false],
    ['a paragraph split', () => [tr().split(end)], false],
    ['a mark added', () => [tr().addMark(1, 2, noteSchema.marks.bold.create())], false],
    ['a letter, then a space, in one batch', () => [tr().insertText('x', end), tr().insertText(' ', end)], false],
    ['no change at all', () => [tr()], false],
  ])('%s', (_what, make, skipped) => {
    expect(onlyInsertsWordText(make())).toBe(skipped)
  })
})
