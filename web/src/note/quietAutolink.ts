// Typing a letter into a long note should cost the same as into a short one. The editor's
// autolinking looks at every change to the document, and for each it compares the whole old
// document with the new one and replays the change on the old one, work that grows with the
// note. It only ever acts where whitespace was typed or pasted (the word before it may be an
// address) and on the whitespace at the end of inserted text, so a change that only inserts text
// holding no whitespace is let through without it.
import type { Plugin, Transaction } from '@tiptap/pm/state'
import { ReplaceStep } from '@tiptap/pm/transform'

/** Whitespace as the autolinking splits words on it, and the characters around it that it treats alike. */
const SPACE = /[\s\0-\x20\u00a0\u1680\u180e\u2000-\u200d\u2028\u2029\u205f\u3000\ufeff]/

/**
 * Whether the transactions only insert text without whitespace, each step at one place (no
 * text replaced, nothing but text inserted). Anything else, or no step at all, answers false.
 */
export function onlyInsertsWordText(transactions: readonly Transaction[]): boolean {
  let inserted = false
  for (const tr of transactions) {
    for (const step of tr.steps) {
      if (!(step instanceof ReplaceStep) || step.from !== step.to) return false
      const { slice } = step
      if (slice.openStart !== 0 || slice.openEnd !== 0 || slice.content.childCount === 0) return false
      for (let i = 0; i < slice.content.childCount; i++) {
        const node = slice.content.child(i)
        if (!node.isText || SPACE.test(node.text ?? '')) return false
      }
      inserted = true
    }
  }
  return inserted
}

/** Lets the autolinking plugin among `plugins` skip changes it never acts on. */
export function quietenAutolink(plugins: readonly Plugin[]): void {
  const plugin = plugins.find((p) => (p as unknown as { key: string }).key.startsWith('autolink$'))
  const append = plugin?.spec.appendTransaction
  if (!plugin || !append) return
  plugin.spec.appendTransaction = function (transactions, oldState, newState) {
    if (onlyInsertsWordText(transactions)) return null
    return append.call(this, transactions, oldState, newState)
  }
}
