// The note's document model, shared by the editor, the Markdown reader and writer and the static
// rendering: paragraphs, headings of three levels, quotes, bullet, numbered and task lists, code
// blocks, rules and hard breaks; bold, italic, strike-through, code and links. No underline, no
// images, no tables, no raw HTML.
import {
  getSchema,
  Mark,
  markInputRule,
  markPasteRule,
  mergeAttributes,
  Node,
  textblockTypeInputRule,
  type AnyExtension,
  type InputRuleMatch,
  type PasteRuleMatch,
} from '@tiptap/core'
import StarterKit from '@tiptap/starter-kit'
import { OrderedList, TaskList } from '@tiptap/extension-list'
import type { DOMOutputSpec, Node as PMNode, Schema } from '@tiptap/pm/model'
import { isSafeLinkTarget } from './links'
import { NoteTaskItem } from './taskItem'

const HEADING_LEVELS = [1, 2, 3] as const

const clampLevel = (level: unknown): 1 | 2 | 3 => {
  const n = typeof level === 'number' ? Math.trunc(level) : Number.parseInt(String(level), 10)
  return n >= 3 ? 3 : n === 2 ? 2 : 1
}

/**
 * Headings of levels 1 to 3, drawn one step smaller than their level (level N is the element
 * h(N+2)) so that the note sits under the page's own headings. Pasted HTML: h3 to h5 that carry our
 * data-level keep that level; any other h1 to h6 becomes min(N, 3).
 */
const NoteHeading = Node.create({
  name: 'heading',
  content: 'inline*',
  group: 'block',
  defining: true,

  addAttributes() {
    return { level: { default: 1, rendered: false } }
  },

  parseHTML() {
    const own = [3, 4, 5].map((n) => ({
      tag: `h${n}[data-level]`,
      priority: 60,
      getAttrs: (element: HTMLElement) => {
        const level = element.getAttribute('data-level')
        return level === '1' || level === '2' || level === '3' ? { level: Number(level) } : false
      },
    }))
    const plain = [1, 2, 3, 4, 5, 6].map((n) => ({ tag: `h${n}`, attrs: { level: Math.min(n, 3) } }))
    return [...own, ...plain]
  },

  renderHTML({ node, HTMLAttributes }) {
    const level = clampLevel(node.attrs.level)
    return [`h${level + 2}`, mergeAttributes(HTMLAttributes, { 'data-level': String(level) }), 0]
  },

  addKeyboardShortcuts() {
    const shortcuts: Record<string, () => boolean> = {}
    for (const level of HEADING_LEVELS) {
      shortcuts[`Mod-Alt-${level}`] = () => this.editor.commands.toggleNode(this.name, 'paragraph', { level })
    }
    return shortcuts
  },

  addInputRules() {
    return [
      textblockTypeInputRule({
        find: /^(#{1,3})\s$/,
        type: this.type,
        getAttributes: (match) => ({ level: match[1].length }),
      }),
    ]
  },
})

/** A span in single backticks that no other backtick touches. */
function codeSpans(text: string): PasteRuleMatch[] {
  const found: PasteRuleMatch[] = []
  const re = /`([^`]+)`(?!`)/g
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > 0 && text[m.index - 1] === '`') continue
    found.push({ index: m.index, text: m[0], replaceWith: m[1] })
  }
  return found
}

function codeSpanAtEnd(text: string): InputRuleMatch | null {
  const m = /`([^`]+)`$/.exec(text)
  if (!m || (m.index > 0 && text[m.index - 1] === '`')) return null
  return { index: m.index, text: m[0], replaceWith: m[1] }
}

/**
 * Inline code. Unlike the editor framework's own, it goes together with other marks (a link or bold
 * around code is common in Markdown and must not lose its target), and it ranks last so that the
 * writer puts its backticks innermost.
 */
const NoteCode = Mark.create({
  name: 'code',
  priority: 99,
  code: true,
  exitable: true,

  parseHTML() {
    return [{ tag: 'code' }]
  },

  renderHTML({ HTMLAttributes }) {
    return ['code', HTMLAttributes, 0]
  },

  addKeyboardShortcuts() {
    return { 'Mod-e': () => this.editor.commands.toggleMark(this.name) }
  },

  addInputRules() {
    return [markInputRule({ find: codeSpanAtEnd, type: this.type })]
  },

  addPasteRules() {
    return [markPasteRule({ find: codeSpans, type: this.type })]
  },
})

/**
 * Numbered lists, without the framework's own paste of plain-text numbered lines: the note's
 * Markdown paste reads those, and text pasted as plain text on purpose stays as it is.
 */
const NoteOrderedList = OrderedList.extend({
  addProseMirrorPlugins() {
    return []
  },
})

/** Link targets the document may carry: anything but javascript:, vbscript:, data: and file:. */
function allowedLink(url: string, ctx: { defaultValidate: (url: string) => boolean }): boolean {
  return typeof url === 'string' && isSafeLinkTarget(url) && ctx.defaultValidate(url)
}

/** Typed text becomes a link only when it carries its scheme, as the Markdown reader decides. */
function shouldAutoLink(text: string): boolean {
  return /^(?:https?:\/\/|mailto:)/i.test(text)
}

/** The extensions that make up the document model (the editor adds its behaviour on top). */
export function noteSchemaExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: false,
      underline: false,
      code: false,
      orderedList: false,
      trailingNode: false,
      link: {
        autolink: true,
        linkOnPaste: true,
        openOnClick: false,
        enableClickSelection: false,
        defaultProtocol: 'https',
        HTMLAttributes: { rel: 'noopener noreferrer nofollow', target: null, class: null },
        isAllowedUri: allowedLink,
        shouldAutoLink,
      },
    }),
    NoteOrderedList,
    NoteHeading,
    NoteCode,
    TaskList,
    NoteTaskItem,
  ]
}

/** The node types whose markup never depends on the node (they have no attributes). */
const FIXED_MARKUP = ['paragraph', 'listItem', 'bulletList', 'taskList', 'blockquote', 'hardBreak', 'horizontalRule']
const FIXED = Symbol('fixedMarkup')

/**
 * Makes the markup of the node types that have no attributes once per schema, not once per node:
 * the editor framework works out each node's rendered attributes anew, and a long note holds
 * hundreds of paragraphs, drawn whenever its editor mounts. Answers the schema.
 */
export function withFixedMarkup(schema: Schema): Schema {
  for (const name of FIXED_MARKUP) {
    const type = schema.nodes[name]
    const toDOM = type?.spec.toDOM as (((node: PMNode) => DOMOutputSpec) & { [FIXED]?: true }) | undefined
    if (!toDOM || toDOM[FIXED] || Object.keys(type.spec.attrs ?? {}).length > 0) continue
    let made: DOMOutputSpec | null = null
    const fixed = Object.assign((node: PMNode) => (made ??= toDOM(node)), { [FIXED]: true as const })
    type.spec.toDOM = fixed
  }
  return schema
}

/** The note's schema, for reading, writing and static rendering outside an editor. */
export const noteSchema: Schema = withFixedMarkup(getSchema(noteSchemaExtensions()))
