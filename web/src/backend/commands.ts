// Command names and argument records shared by the desktop backend and the mock, so both send
// exactly the same arguments. Optional members are left out, never sent as undefined.
import type { Backend, DataMethod } from './types'

/** "dayGet" → "day_get": every capital ASCII letter becomes "_" and its lower-case letter. */
export function commandName(method: string): string {
  return method.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase())
}

type ArgsOf<M extends DataMethod> = Parameters<Backend[M]>

/** The argument record R of a data method, as sent in {args: R}. */
export function commandArgs<M extends DataMethod>(method: M, ...params: ArgsOf<M>): Record<string, unknown> {
  const p = params as unknown[]
  switch (method) {
    case 'appInfo':
    case 'routinesList':
    case 'settingsGet':
    case 'backupNow':
    case 'dataVersion':
    case 'exportJson':
    case 'exportMarkdown':
      return {}
    case 'dayGet':
      return { date: p[0] }
    case 'daysSummary':
      return { from: p[0], to: p[1] }
    case 'tasksList':
      return p[0] as Record<string, unknown>
    case 'search':
      return p[1] === undefined ? { query: p[0] } : { query: p[0], limit: p[1] }
    case 'activityList':
    case 'undo':
    case 'redo':
      return (p[0] as Record<string, unknown> | undefined) ?? {}
    case 'settingsSet':
      return p[0] as Record<string, unknown>
    case 'apply': {
      const r: Record<string, unknown> = { ops: p[0] }
      if (p[1] !== undefined) r.actor = p[1]
      if (p[2] !== undefined) r.label = p[2]
      return r
    }
    case 'noteSave': {
      const r: Record<string, unknown> = { date: p[0], contentMd: p[1], expectedRev: p[2] }
      if (p[3] !== undefined) r.actor = p[3]
      return r
    }
  }
  throw new RangeError(`not a data method: ${String(method)}`)
}
