// Task items in the editor. The markup is the static note's (the box, the text beside it), but
// each item is a light view cloned from one template, and one handler on the editor toggles
// whichever box changed: a long note holds hundreds of items, and the editor builds them all when
// it mounts. The box's accessible name is the item's text, in its aria-label only: a hidden copy of
// the text beside the box would be laid out again for every item (a long note's mount) and on
// every keystroke. The box stands in the item itself, with no wrapper of its own: each element of
// an item is made, styled and laid out again for each of a long note's items when its editor
// mounts.
import { TaskItem } from '@tiptap/extension-list'
import { mergeAttributes, type Editor } from '@tiptap/core'
import type { Node as PMNode } from '@tiptap/pm/model'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import type { NodeView, NodeViewConstructor } from '@tiptap/pm/view'

/** The accessible label of a task item's checkbox: the item's text, a blank when it has none. */
const checkboxLabel = (node: PMNode): string => (node.firstChild?.textContent ?? '').trim() || ' '

let template: HTMLLIElement | null = null

function itemTemplate(): HTMLLIElement {
  if (template) return template
  const li = document.createElement('li')
  const box = document.createElement('input')
  box.contentEditable = 'false'
  box.type = 'checkbox'
  // Most items are open: their markup needs no change after the copy.
  li.setAttribute('data-checked', 'false')
  li.append(box, document.createElement('div'))
  template = li
  return li
}

const VIEW = Symbol('taskItemView')
type ItemElement = HTMLLIElement & { [VIEW]?: TaskItemView }

/** One task item in the editor; the box's changes are handled by `taskItemToggle`. */
class TaskItemView implements NodeView {
  readonly dom: HTMLLIElement
  readonly contentDOM: HTMLElement
  private readonly box: HTMLInputElement
  private node: PMNode
  private label = ''

  constructor(
    node: PMNode,
    readonly getPos: () => number | undefined,
  ) {
    const li = itemTemplate().cloneNode(true) as ItemElement
    this.dom = li
    this.box = li.firstChild as HTMLInputElement
    this.contentDOM = li.lastChild as HTMLElement
    this.node = node
    li[VIEW] = this
    this.show(node)
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type) return false
    this.node = node
    this.show(node)
    return true
  }

  private show(node: PMNode): void {
    const checked = Boolean(node.attrs.checked)
    const value = String(checked)
    if (this.dom.getAttribute('data-checked') !== value) this.dom.setAttribute('data-checked', value)
    if (this.box.checked !== checked) this.box.checked = checked
    const label = checkboxLabel(node)
    if (label !== this.label) {
      this.label = label
      this.box.setAttribute('aria-label', label)
    }
  }

  destroy(): void {
    delete (this.dom as ItemElement)[VIEW]
  }
}

/** Task items' views, for an editor that takes its node views as they are. */
export const taskItemNodeView: NodeViewConstructor = (node, _view, getPos) => new TaskItemView(node, getPos)

/** The view of the task item whose box `target` is, if it is one in this editor. */
function viewOfBox(root: HTMLElement, target: EventTarget | null): TaskItemView | null {
  if (!(target instanceof HTMLInputElement) || target.type !== 'checkbox') return null
  const item = target.parentElement as ItemElement | null
  const view = item?.[VIEW]
  return view && root.contains(item!) ? view : null
}

/** A press on a box leaves the selection alone; a changed box sets its item's state. */
function taskItemToggle(editor: Editor): Plugin {
  return new Plugin({
    key: new PluginKey('qy-task-item-toggle'),
    props: {
      handleDOMEvents: {
        mousedown(view, event) {
          if (viewOfBox(view.dom, event.target)) event.preventDefault()
          return false
        },
        change(view, event) {
          const item = viewOfBox(view.dom, event.target)
          if (!item) return false
          const box = event.target as HTMLInputElement
          if (!editor.isEditable) {
            box.checked = !box.checked
            return true
          }
          const checked = box.checked
          editor
            .chain()
            .focus(undefined, { scrollIntoView: false })
            .command(({ tr }) => {
              const pos = item.getPos()
              if (typeof pos !== 'number') return false
              const current = tr.doc.nodeAt(pos)
              tr.setNodeMarkup(pos, undefined, { ...current?.attrs, checked })
              return true
            })
            .run()
          return true
        },
      },
    },
  })
}

/** Task items: nested lists allowed, the markup above in the editor. */
export const NoteTaskItem = TaskItem.extend({
  renderHTML({ node, HTMLAttributes }) {
    return [
      'li',
      mergeAttributes(this.options.HTMLAttributes, HTMLAttributes, { 'data-type': this.name }),
      ['input', { type: 'checkbox', contenteditable: 'false', checked: node.attrs.checked ? 'checked' : null }],
      ['div', 0],
    ]
  },

  addNodeView() {
    return ({ node, getPos }) => new TaskItemView(node, getPos)
  },

  addProseMirrorPlugins() {
    return [taskItemToggle(this.editor)]
  },
}).configure({ nested: true, a11y: { checkboxLabel } })
