// Batch labels written by the core ("Added 2 tasks, updated 1 task", or "Changes") shown in the
// user's language. Anything that is not exactly such a label (labels typed by the page itself or
// by an assistant) is shown as written.
import type { Locale } from './types'

type LabelVerb = 'added' | 'updated' | 'deleted' | 'reordered' | 'wrote'
type LabelNoun = 'task' | 'routine' | 'note'

interface LabelItem {
  verb: LabelVerb
  count: number
  noun: LabelNoun
}

const VERBS: ReadonlySet<string> = new Set(['added', 'updated', 'deleted', 'reordered', 'wrote'])
const PIECE_RE = /^([A-Za-z]+) (\d+) (task|routine|note)s?$/
const EMPTY_LABEL = 'Changes'

/** Renders items the way the core writes them. */
function renderBatchLabel(items: readonly LabelItem[]): string {
  if (items.length === 0) return EMPTY_LABEL
  return items
    .map((item, i) => {
      const verb = i === 0 ? item.verb[0].toUpperCase() + item.verb.slice(1) : item.verb
      return `${verb} ${item.count} ${item.noun}${item.count === 1 ? '' : 's'}`
    })
    .join(', ')
}

/** The items of a label the core wrote, or null when the label is anything else. */
export function parseBatchLabel(label: string): LabelItem[] | null {
  if (typeof label !== 'string') return null
  if (label === EMPTY_LABEL) return []
  const items: LabelItem[] = []
  for (const piece of label.split(', ')) {
    const match = PIECE_RE.exec(piece)
    if (!match) return null
    const verb = match[1].toLowerCase()
    const count = Number(match[2])
    if (!VERBS.has(verb) || !Number.isSafeInteger(count)) return null
    items.push({ verb: verb as LabelVerb, count, noun: match[3] as LabelNoun })
  }
  // Only the exact form counts: "Added 1 tasks", "Added 01 task" or a capital later verb do not.
  return renderBatchLabel(items) === label ? items : null
}

const ZH_VERBS: Record<LabelVerb, string> = {
  added: '添加了',
  updated: '修改了',
  deleted: '删除了',
  reordered: '调整了',
  wrote: '写入了',
}
const ZH_UNITS: Record<LabelNoun, string> = { task: '个任务', routine: '项例行', note: '篇笔记' }

function renderChinese(items: readonly LabelItem[]): string {
  if (items.length === 0) return '更改'
  return items
    .map((item) =>
      item.verb === 'reordered'
        ? `调整了 ${item.count} ${ZH_UNITS[item.noun]}的顺序`
        : `${ZH_VERBS[item.verb]} ${item.count} ${ZH_UNITS[item.noun]}`,
    )
    .join('，')
}

/** A batch label in the given language; labels that do not parse stay unchanged. */
export function localizeLabelIn(label: string, locale: Locale): string {
  const items = parseBatchLabel(label)
  if (!items) return label
  return locale === 'zh-Hans' ? renderChinese(items) : renderBatchLabel(items)
}
