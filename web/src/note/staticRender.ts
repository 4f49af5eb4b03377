// The note as it first shows, before the editor mounts: the document rendered by the schema's own
// DOM serializer (so the same markup as the editor's, and never HTML built from note text),
// cached per text and cloned into the page. A long note shown for the first time comes in two
// steps: what a window can show at once, the rest after that has been drawn.
import { DOMSerializer, Fragment, type Node as PMNode } from '@tiptap/pm/model'
import { readNote } from './reader'
import { noteSchema } from './schema'

export const STATIC_CACHE_SIZE = 32

/**
 * Lines of text (paragraphs, headings, code blocks and list items' lines) in the first step: more
 * than the tallest window shows of a note.
 */
const FIRST_STEP_LINES = 80

const cache = new Map<string, DocumentFragment>()

const cacheKey = (markdown: string, placeholder: string) => `${placeholder}\u0000${markdown}`

function remember(key: string, fragment: DocumentFragment): void {
  // The oldest entry goes first; a hit does not make an entry younger.
  if (cache.size >= STATIC_CACHE_SIZE) cache.delete(cache.keys().next().value!)
  cache.set(key, fragment)
}

function serializer(): DOMSerializer {
  return DOMSerializer.fromSchema(noteSchema)
}

/** What the editor adds to its own markup: a break in each empty text block, boxes out of reach. */
function finish(root: DocumentFragment | Element): void {
  for (const element of root.querySelectorAll('p, h3, h4, h5, pre > code')) {
    if (!element.firstChild) {
      const br = document.createElement('br')
      br.className = 'ProseMirror-trailingBreak'
      element.appendChild(br)
    }
  }
  for (const box of root.querySelectorAll('input[type="checkbox"]')) {
    box.setAttribute('tabindex', '-1')
    box.setAttribute('aria-hidden', 'true')
  }
}

/** The nodes of `parent` from `from` to `to` as a fragment. */
function children(parent: PMNode, from: number, to: number): Fragment {
  const nodes: PMNode[] = []
  for (let i = from; i < to; i++) nodes.push(parent.child(i))
  return Fragment.from(nodes)
}

/** Lines of text in a block, counting no further than `limit`. */
function lines(node: PMNode, limit: number): number {
  if (node.isTextblock) return 1
  let count = 0
  node.descendants((child) => {
    if (count >= limit) return false
    if (child.isTextblock) {
      count++
      return false
    }
    return true
  })
  return count
}

/**
 * Where the first step ends: after `blocks` top-level blocks, and, when the next block is a list or
 * quote that the step ends in, after the first `inner` of its children.
 */
interface FirstStep {
  blocks: number
  inner: number
}

function firstStep(doc: PMNode, budget: number): FirstStep | null {
  let left = budget
  for (let i = 0; i < doc.childCount; i++) {
    const block = doc.child(i)
    const count = lines(block, left + 1)
    if (count <= left) {
      left -= count
      continue
    }
    // This block goes past the step: the step ends among its children when it has some to spare.
    let inner = 0
    if (!block.isTextblock && !block.isLeaf) {
      while (inner < block.childCount - 1 && left > 0) {
        left -= lines(block.child(inner), left + 1)
        inner++
      }
    }
    if (inner > 0) return { blocks: i, inner }
    // Otherwise before it (after it when it is the first).
    const blocks = Math.max(i, 1)
    return blocks < doc.childCount ? { blocks, inner: 0 } : null
  }
  return null
}

function emptyNote(doc: PMNode): boolean {
  return doc.childCount === 1 && doc.firstChild!.type.name === 'paragraph' && doc.firstChild!.childCount === 0
}

function markEmpty(fragment: DocumentFragment, placeholder: string): void {
  const paragraph = fragment.firstElementChild
  if (paragraph) {
    paragraph.classList.add('is-empty', 'is-editor-empty')
    paragraph.setAttribute('data-placeholder', placeholder)
  }
}

function build(markdown: string, placeholder: string): DocumentFragment {
  const doc = readNote(markdown)
  const fragment = serializer().serializeFragment(doc.content, { document }) as DocumentFragment
  finish(fragment)
  if (emptyNote(doc)) markEmpty(fragment, placeholder)
  return fragment
}

/** The cached fragment for a note text (shared: clone it before use). */
export function staticNoteFragment(markdown: string, placeholder: string): DocumentFragment {
  const key = cacheKey(markdown, placeholder)
  let fragment = cache.get(key)
  if (!fragment) {
    fragment = build(markdown, placeholder)
    remember(key, fragment)
  }
  return fragment
}

/** A fresh copy of the note's static rendering. */
export function renderStaticNote(markdown: string, placeholder: string): DocumentFragment {
  return staticNoteFragment(markdown, placeholder).cloneNode(true) as DocumentFragment
}

/**
 * Shows the note's static rendering in `target`, in place of what it held. A note shown before
 * comes whole from the cache. A long note shown for the first time shows the part a window holds,
 * and the answer adds the rest (the same markup as the whole at once) and caches the whole: run it
 * once that part has been drawn, or not at all when `target` no longer shows this note. Null when
 * nothing is left to add.
 */
export function showStaticNote(
  target: Element,
  markdown: string,
  placeholder: string,
  budget: number = FIRST_STEP_LINES,
): (() => void) | null {
  const key = cacheKey(markdown, placeholder)
  const known = cache.get(key)
  if (known) {
    target.replaceChildren(known.cloneNode(true))
    return null
  }
  const doc = readNote(markdown)
  const step = firstStep(doc, budget)
  if (!step) {
    const whole = build(markdown, placeholder)
    remember(key, whole)
    target.replaceChildren(whole.cloneNode(true))
    return null
  }
  const dom = serializer()
  const head = dom.serializeFragment(children(doc, 0, step.blocks), { document }) as DocumentFragment
  // The block the first step ends in: its element with its first children; the rest go in later.
  let open: { node: PMNode; content: HTMLElement } | null = null
  if (step.inner > 0) {
    const node = doc.child(step.blocks)
    const rendered = DOMSerializer.renderSpec(document, dom.nodes[node.type.name](node))
    if (rendered.contentDOM) {
      dom.serializeFragment(children(node, 0, step.inner), { document }, rendered.contentDOM)
      head.appendChild(rendered.dom)
      open = { node, content: rendered.contentDOM }
    }
  }
  finish(head)
  target.replaceChildren(head)
  let done = false
  return () => {
    if (done) return
    done = true
    if (open) {
      const inner = dom.serializeFragment(children(open.node, step.inner, open.node.childCount), { document }) as DocumentFragment
      finish(inner)
      open.content.appendChild(inner)
    }
    const after = open ? step.blocks + 1 : step.blocks
    const tail = dom.serializeFragment(children(doc, after, doc.childCount), { document }) as DocumentFragment
    finish(tail)
    target.appendChild(tail)
    const whole = document.createDocumentFragment()
    for (const child of target.childNodes) whole.appendChild(child.cloneNode(true))
    remember(key, whole)
  }
}

export function clearStaticNoteCache(): void {
  cache.clear()
}
