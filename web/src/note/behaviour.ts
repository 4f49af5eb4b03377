// The note editor's own behaviour: Escape leaves the note, links open only with the platform's
// modifier (and only http, https and mailto), and plain text that looks like Markdown is pasted
// as what it says.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { Slice } from '@tiptap/pm/model'
import type { EditorView } from '@tiptap/pm/view'
import { isMac } from '../backend'
import { openNoteLink } from './links'
import { readNoteIn } from './reader'

const NOTE_LINK_CLICK_KEY = new PluginKey('qy-note-link-click')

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
function markdownSlice(view: EditorView, text: string): Slice {
  const doc = readNoteIn(text, view.state.schema)
  return Slice.maxOpen(doc.content)
}

const NAME_END = /[\s/>=]/
const SPACE = /\s/

/**
 * Pasted or dropped HTML with its event-handler attributes renamed (onerror= becomes
 * data-x-onerror=), before any HTML parser sees it: even an inert parse of such an attribute makes
 * the browser report a breach of the page's script policy. Text between tags stays as it is.
 */
export function neutralizeEventHandlers(html: string): string {
  const n = html.length
  let out = ''
  let i = 0
  while (i < n) {
    const lt = html.indexOf('<', i)
    if (lt === -1) {
      out += html.slice(i)
      break
    }
    out += html.slice(i, lt)
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4)
      const stop = end === -1 ? n : end + 3
      out += html.slice(lt, stop)
      i = stop
      continue
    }
    if (!/[A-Za-z]/.test(html[lt + 1] ?? '')) {
      out += '<'
      i = lt + 1
      continue
    }
    // The tag's name, then its attributes up to the ">" that is not inside a quoted value.
    let j = lt + 1
    while (j < n && !NAME_END.test(html[j])) j++
    out += html.slice(lt, j)
    while (j < n && html[j] !== '>') {
      if (SPACE.test(html[j]) || html[j] === '/') {
        out += html[j++]
        continue
      }
      let k = j + 1
      while (k < n && !NAME_END.test(html[k])) k++
      const name = html.slice(j, k)
      out += /^on/i.test(name) ? `data-x-${name}` : name
      j = k
      let m = j
      while (m < n && SPACE.test(html[m])) m++
      if (html[m] !== '=') continue
      m++
      while (m < n && SPACE.test(html[m])) m++
      if (html[m] === '"' || html[m] === "'") {
        const close = html.indexOf(html[m], m + 1)
        m = close === -1 ? n : close + 1
      } else {
        while (m < n && !SPACE.test(html[m]) && html[m] !== '>') m++
      }
      out += html.slice(j, m)
      j = m
    }
    if (j < n) out += '>'
    i = j + 1
  }
  return out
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
          transformPastedHTML: (html) => neutralizeEventHandlers(html),
          clipboardTextParser(text, _context, plain, view) {
            if (plain || !looksLikeMarkdown(text)) return null as unknown as Slice
            return markdownSlice(view, text)
          },
        },
      }),
    ]
  },
})
