// The note editor's own behaviour: Escape leaves the note, links open only with the platform's
// modifier (and only http, https and mailto), and plain text that looks like Markdown is pasted
// as what it says.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { Slice } from '@tiptap/pm/model'
import type { EditorView } from '@tiptap/pm/view'
import { isMac } from '../backend/env'
import { openNoteLink } from './links'
import { readNote } from './reader'

export const NOTE_LINK_CLICK_KEY = new PluginKey('qy-note-link-click')

/** Command on a Mac, Control elsewhere. */
export function isLinkModifier(event: { metaKey: boolean; ctrlKey: boolean }, mac: boolean = isMac): boolean {
  return mac ? event.metaKey : event.ctrlKey
}

const LINE_MARKDOWN = /^ {0,3}(?:#{1,3}\s|[-*+]\s|\d{1,9}[.)]\s|>|```|~~~|(?:-{3,}|\*{3,})[ \t]*$)/m
const INLINE_MARKDOWN = [
  /\*\*[^*\n]+\*\*|__[^_\n]+__/,
  /~~[^~\n]+~~/,
  /`[^`\n]+`/,
  /\[[^\]\n]+\]\([^)\n]*\)/,
  /(?:^|\s)\*(?![\s*])[^*\n]*[^\s*]\*(?=$|\s|[.,;:!?])|(?:^|\s)\*[^\s*]\*(?=$|\s|[.,;:!?])/,
]

/** Whether pasted plain text reads as Markdown (a heading, list, quote, fence, rule, or inline marks). */
export function looksLikeMarkdown(text: string): boolean {
  return LINE_MARKDOWN.test(text) || INLINE_MARKDOWN.some((re) => re.test(text))
}

/** Pasted Markdown as a slice of the editor's schema, open as far as it goes on both sides. */
export function markdownSlice(view: EditorView, text: string): Slice {
  const doc = view.state.schema.nodeFromJSON(readNote(text).toJSON())
  return Slice.maxOpen(doc.content)
}

function linkOf(view: EditorView, event: Event): HTMLAnchorElement | null {
  const target = event.target
  if (!(target instanceof Element)) return null
  const link = target.closest('a[href]')
  return link instanceof HTMLAnchorElement && view.dom.contains(link) ? link : null
}

export const noteBehaviourExtension = Extension.create({
  name: 'noteBehaviour',

  addKeyboardShortcuts() {
    return {
      Escape: () => {
        this.editor.commands.blur()
        return true
      },
    }
  },

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: NOTE_LINK_CLICK_KEY,
        props: {
          handleDOMEvents: {
            click(view, event) {
              const link = linkOf(view, event)
              if (!link) return false
              // A link never navigates the page; with the modifier it opens outside.
              event.preventDefault()
              if (!isLinkModifier(event)) return false
              void openNoteLink(link.getAttribute('href') ?? '')
              return true
            },
            auxclick(view, event) {
              if (linkOf(view, event)) event.preventDefault()
              return false
            },
          },
          clipboardTextParser(text, _context, plain, view) {
            if (plain || !looksLikeMarkdown(text)) return null as unknown as Slice
            return markdownSlice(view, text)
          },
        },
      }),
    ]
  },
})
