// A typed character goes into the note's document directly, as a transaction. Left to the engine,
// the character is first inserted by the browser's own editing (in WebKit an editing command that
// costs a long note milliseconds per key) and then read back from the changed markup by the
// editor, which parses the changed block and works out the difference. Here the editor inserts it
// itself: the same change as the read-back would make (text input rules and autolinking see it
// alike), and the markup is updated by the editor's own drawing.
//
// Only where the outcome is sure to be the same: a single character typed without Control, Alt or
// Meta at a collapsed caret in text, while no composition runs, and where the browser's caret is
// where the editor thinks it is (a caret the browser moved, not yet read by the editor, leaves the
// key to the browser). Everything else (Enter, composition, typing over a selection, a caret next
// to a node selection or a gap) goes the usual way.
import { Plugin, PluginKey, TextSelection, type Transaction } from '@tiptap/pm/state'
import type { EditorView } from '@tiptap/pm/view'

export const TYPED_TEXT_KEY = new PluginKey('qy-note-typed-text')

/** The key's character, when it is one the editor may insert for the browser; else null. */
export function typedCharacter(event: Pick<KeyboardEvent, 'charCode' | 'ctrlKey' | 'altKey' | 'metaKey' | 'isComposing'>): string | null {
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return null
  const code = event.charCode
  // Control characters (Enter, Tab), delete, and halves of a surrogate pair stay with the browser.
  if (!code || code < 0x20 || code === 0x7f || (code >= 0xd800 && code <= 0xdfff) || code > 0xffff) return null
  return String.fromCharCode(code)
}

/** The document position of the browser's caret in the editor, or null without one (or a range). */
function browserCaret(view: EditorView): number | null {
  const selection = view.dom.ownerDocument.getSelection()
  if (!selection || !selection.isCollapsed || !selection.focusNode) return null
  try {
    return view.posAtDOM(selection.focusNode, selection.focusOffset)
  } catch {
    return null
  }
}

/**
 * Inserts the character of a key press at the caret, as the editor would after reading the
 * browser's insertion back. Answers whether it did (the browser's own insertion is then cancelled).
 */
export function insertTypedCharacter(view: EditorView, event: KeyboardEvent): boolean {
  if (view.composing) return false
  const text = typedCharacter(event)
  if (text === null) return false
  const { selection } = view.state
  if (!(selection instanceof TextSelection) || !selection.empty || !selection.$from.parent.inlineContent) return false
  const at = selection.from
  if (browserCaret(view) !== at) return false
  const insert = (): Transaction => view.state.tr.insertText(text, at, at).scrollIntoView()
  if (!view.someProp('handleTextInput', (f) => f(view, at, at, text, insert))) view.dispatch(insert())
  return true
}

/** The plugin that inserts typed characters itself (see above). */
export function typedTextPlugin(): Plugin {
  return new Plugin({
    key: TYPED_TEXT_KEY,
    props: {
      handleKeyPress: (view, event) => insertTypedCharacter(view, event),
    },
  })
}
