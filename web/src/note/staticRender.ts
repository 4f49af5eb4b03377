// The note as it first shows, before the editor mounts: the document rendered by the schema's own
// DOM serializer (so the same markup as the editor's, and never HTML built from note text),
// cached per text and cloned into the page.
import { DOMSerializer } from '@tiptap/pm/model'
import { readNote } from './reader'
import { noteSchema } from './schema'

export const STATIC_CACHE_SIZE = 32

const cache = new Map<string, DocumentFragment>()

function build(markdown: string, placeholder: string): DocumentFragment {
  const doc = readNote(markdown)
  const fragment = DOMSerializer.fromSchema(noteSchema).serializeFragment(doc.content, { document }) as DocumentFragment
  const empty = fragment.querySelectorAll('p, h3, h4, h5, pre > code')
  for (const element of empty) {
    if (!element.firstChild) {
      const br = document.createElement('br')
      br.className = 'ProseMirror-trailingBreak'
      element.appendChild(br)
    }
  }
  if (doc.childCount === 1 && doc.firstChild!.type.name === 'paragraph' && doc.firstChild!.childCount === 0) {
    const paragraph = fragment.firstElementChild
    if (paragraph) {
      paragraph.classList.add('is-empty', 'is-editor-empty')
      paragraph.setAttribute('data-placeholder', placeholder)
    }
  }
  for (const box of fragment.querySelectorAll('input[type="checkbox"]')) {
    box.setAttribute('tabindex', '-1')
    box.setAttribute('aria-hidden', 'true')
  }
  return fragment
}

/** The cached fragment for a note text (shared: clone it before use). */
export function staticNoteFragment(markdown: string, placeholder: string): DocumentFragment {
  const key = `${placeholder}\u0000${markdown}`
  let fragment = cache.get(key)
  if (!fragment) {
    fragment = build(markdown, placeholder)
    // The oldest entry goes first; a hit does not make an entry younger.
    if (cache.size >= STATIC_CACHE_SIZE) cache.delete(cache.keys().next().value!)
    cache.set(key, fragment)
  }
  return fragment
}

/** A fresh copy of the note's static rendering. */
export function renderStaticNote(markdown: string, placeholder: string): DocumentFragment {
  return staticNoteFragment(markdown, placeholder).cloneNode(true) as DocumentFragment
}

export function clearStaticNoteCache(): void {
  cache.clear()
}
