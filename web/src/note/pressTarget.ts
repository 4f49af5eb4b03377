// Where a press on the static note puts the caret, and which task's box it toggles, found in the
// static rendering: that one is laid out already, while the editor's own markup would have to be
// laid out first (a whole long note) before the editor could answer the same question.
import type { Node as PMNode } from '@tiptap/pm/model'

/** The elements of the static rendering that stand for text blocks (paragraphs, headings, code). */
const TEXT_BLOCKS = 'p, h3, h4, h5, pre'
/** The elements that stand for task items. */
const TASK_ITEMS = 'li[data-type="taskItem"]'

/** What a press on the static note asks of the editor: the caret at `pos`, the task at `toggle` toggled. */
export interface PressTarget {
  pos: number
  /** The position of the task item whose box was pressed; null for a press elsewhere. */
  toggle: number | null
}

/** A point in the DOM. */
export interface DomPoint {
  node: Node
  offset: number
}

type CaretDocument = Document & {
  caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null
  caretRangeFromPoint?: (x: number, y: number) => Range | null
}

/** The caret position the browser finds under (x, y), where it can tell. */
export function caretPointAt(x: number, y: number): DomPoint | null {
  const d = document as CaretDocument
  if (typeof d.caretPositionFromPoint === 'function') {
    const at = d.caretPositionFromPoint(x, y)
    return at ? { node: at.offsetNode, offset: at.offset } : null
  }
  if (typeof d.caretRangeFromPoint === 'function') {
    const range = d.caretRangeFromPoint(x, y)
    return range ? { node: range.startContainer, offset: range.startOffset } : null
  }
  return null
}

/** Characters of the text block `block` before the DOM point: text, and one per line break. */
function charsBefore(block: Element, point: DomPoint): number | null {
  let count = 0
  let found = false
  const visit = (node: Node): void => {
    if (node === point.node) {
      if (node.nodeType === Node.TEXT_NODE) {
        count += Math.min(point.offset, node.nodeValue?.length ?? 0)
      } else {
        const children = node.childNodes
        for (let i = 0; i < Math.min(point.offset, children.length); i++) visit(children[i])
      }
      found = true
      return
    }
    if (node.nodeType === Node.TEXT_NODE) {
      count += node.nodeValue?.length ?? 0
    } else if (node.nodeName === 'BR') {
      // The break that keeps an empty block a line tall is no character.
      if (!(node as Element).classList.contains('ProseMirror-trailingBreak')) count += 1
    } else {
      for (let child = node.firstChild; child && !found; child = child.nextSibling) visit(child)
    }
  }
  visit(block)
  return found ? count : null
}

/** The `index`th node (in document order) of `doc` that passes `test`, and its position. */
function nthNode(doc: PMNode, index: number, test: (node: PMNode) => boolean, descend: boolean): { node: PMNode; pos: number } | null {
  let seen = 0
  let hit: { node: PMNode; pos: number } | null = null
  doc.descendants((node, pos) => {
    if (hit) return false
    if (test(node)) {
      if (seen++ === index) {
        hit = { node, pos }
        return false
      }
      return descend
    }
    return !node.isTextblock
  })
  return hit
}

function indexIn(root: Element, selector: string, element: Element): number {
  let i = 0
  for (const each of root.querySelectorAll(selector)) {
    if (each === element) return i
    i++
  }
  return -1
}

/**
 * What a press at a DOM point of `root`, the static rendering of `doc`, asks of the editor: the
 * caret at the same character, and, for a press on a task's box (`box`), that task toggled with
 * the caret at the start of its text. Null where the point lies outside any line of text (the
 * editor then answers itself once it is drawn).
 */
export function pressTarget(root: Element, doc: PMNode, point: DomPoint | null, box: Element | null = null): PressTarget | null {
  if (box) {
    const item = box.closest(TASK_ITEMS)
    if (!item || !root.contains(item)) return null
    const index = indexIn(root, TASK_ITEMS, item)
    const found = index < 0 ? null : nthNode(doc, index, (node) => node.type.name === 'taskItem', true)
    if (!found) return null
    const first = found.node.firstChild
    const pos = first?.isTextblock ? found.pos + 2 : found.pos + 1
    return { pos, toggle: found.pos }
  }
  if (!point || !root.contains(point.node)) return null
  const element = point.node instanceof Element ? point.node : point.node.parentElement
  const block = element?.closest(TEXT_BLOCKS)
  if (!block || !root.contains(block)) return null
  const chars = charsBefore(block, point)
  const index = indexIn(root, TEXT_BLOCKS, block)
  const found = chars === null || index < 0 ? null : nthNode(doc, index, (node) => node.isTextblock, false)
  if (!found) return null
  return { pos: found.pos + 1 + Math.min(chars!, found.node.content.size), toggle: null }
}
