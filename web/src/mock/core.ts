// The mock core: an in-memory planner that follows the desktop core's rules, codes and messages.
import { nanoid } from 'nanoid'
import { z } from 'zod'
import { parseOp, ReadError, type ParsedOp } from './reader'
import { DEFAULT_SETTINGS } from '../backend'
import type { Settings } from '../backend'
import { emptyState, type ChangeRow, type MockState, type Note, type Routine, type Task } from './records'
import { daysInMonth, isTime, nowStamp, parseDate as readDate, todayOf, weekdayIndex } from '../calendar'
import { MAX_TITLE_CHARS as MAX_TITLE, WS_RUN, trimEndWs, trimWs } from '../lib'
import { byDateThenUserOrder, byStartThenUserOrder, byUserOrder, ordinal } from '../model'
import { quote } from './text'

export type Clock = () => Date

/** A failure with one of the core's codes. */
export class CoreFailure extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message)
    this.name = 'CoreFailure'
  }
}
const fail = (code: string, message: string): never => {
  throw new CoreFailure(code, message)
}

export const VERSION = '0.5.0'

// ---- argument records checked before any method runs ----
const int = z.number().int()
const optText = z.string().nullish()
const ARG_SCHEMAS: Record<string, z.ZodType> = {
  dayGet: z.strictObject({ date: z.string() }),
  daysSummary: z.strictObject({ from: z.string(), to: z.string() }),
  tasksList: z.discriminatedUnion('kind', [
    z.strictObject({ kind: z.literal('unscheduled') }),
    z.strictObject({ kind: z.literal('overdue') }),
    z.strictObject({ kind: z.literal('range'), from: z.string(), to: z.string(), status: optText }),
  ]),
  search: z.strictObject({ query: z.string(), limit: int.nullish() }),
  activityList: z.strictObject({ afterChangeId: int.nullish(), limit: int.nullish() }),
  apply: z.strictObject({ ops: z.array(z.unknown()), actor: optText, label: optText }),
  noteSave: z.strictObject({ date: z.string(), contentMd: z.string(), expectedRev: int, actor: optText }),
  undo: z.strictObject({ batchId: optText, actorKind: optText, actor: optText }),
  redo: z.strictObject({ actorKind: optText, actor: optText }),
}

// ---- small rules shared by every writing path ----
function checkActor(actor: string): void {
  if (actor === 'user' || actor === 'system') return
  if (actor.startsWith('agent:') && trimWs(actor.slice(6)) !== '') return
  fail('invalid_actor', `unknown actor ${quote(actor)}`)
}
const actorKindOf = (actor: string): string =>
  actor.startsWith('agent:') ? 'agent' : actor === 'system' ? 'system' : 'user'

function checkClientId(id: string): void {
  if (!/^[A-Za-z0-9_-]{6,32}$/.test(id)) fail('invalid_id', `ids must match [A-Za-z0-9_-]{6,32}: ${quote(id)}`)
}
function checkTitle(title: string): string {
  const t = trimWs(title)
  if (t === '') fail('invalid_title', 'title is blank')
  if (Array.from(t).length > MAX_TITLE) fail('invalid_title', `title is longer than ${MAX_TITLE} characters`)
  return t
}
function checkTimes(start: string | null | undefined, end: string | null | undefined): void {
  if (start != null && !isTime(start)) fail('invalid_time', `not an HH:MM time: ${quote(start)}`)
  if (end != null && !isTime(end)) fail('invalid_time', `not an HH:MM time: ${quote(end)}`)
  if (end != null && start == null) fail('invalid_time', 'end time without a start time')
  if (end != null && start != null && !(end > start)) fail('invalid_time', 'end time must be after start time')
}
const CADENCES = ['daily', 'weekday', 'weekly', 'monthly']
function checkCadence(cadence: string): void {
  if (!CADENCES.includes(cadence)) fail('invalid_cadence', `unknown cadence ${quote(cadence)}`)
}
function checkMasks(weekdayMask: number, monthdayMask: number): void {
  if (weekdayMask < 0 || weekdayMask > 127) fail('invalid_cadence', 'weekdayMask must be 0..=127')
  if (monthdayMask < 0 || monthdayMask > 2147483647) fail('invalid_cadence', 'monthdayMask must be 0..=2^31-1')
}
function parseDate(text: string): void {
  if (!readDate(text)) fail('invalid_date', `not a YYYY-MM-DD date: ${quote(text)}`)
}
function appendNoteText(existing: string, addition: string): string {
  if (trimWs(existing) === '') return addition
  return `${trimEndWs(existing)}\n\n${addition}`
}

function routineMatches(r: Routine, date: string): boolean {
  const wd = weekdayIndex(date)
  switch (r.cadence) {
    case 'daily':
      return true
    case 'weekday':
      return wd < 5
    case 'weekly':
      return ((r.weekdayMask || 1) & (1 << wd)) !== 0
    case 'monthly': {
      const mask = r.monthdayMask || 1
      const p = readDate(date)!
      if (mask & (1 << (p.d - 1))) return true
      if (p.d === daysInMonth(p.y, p.m)) {
        for (let day = p.d + 1; day <= 31; day++) if (mask & (1 << (day - 1))) return true
      }
      return false
    }
    default:
      return false
  }
}

const TASK_COMPARED: (keyof Task)[] = [
  'id', 'title', 'note', 'status', 'scheduledDate', 'startTime', 'endTime', 'source', 'sourceRef',
  'sortOrder', 'createdAt', 'completedAt', 'deletedAt', 'createdBy',
]
const taskUnchanged = (a: Task, b: Task) => TASK_COMPARED.every((k) => a[k] === b[k])

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys)
  if (value && typeof value === 'object') {
    const out: Record<string, unknown> = {}
    for (const k of Object.keys(value).sort()) out[k] = sortKeys((value as Record<string, unknown>)[k])
    return out
  }
  return value
}
const copy = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T))
const snapshot = <T>(v: T): T => sortKeys(copy(v)) as T


interface LabelPiece {
  verb: string
  kind: string
  count: number
}
interface Outcome {
  id?: string
  piece?: LabelPiece
  deduped?: boolean
}
interface Entry {
  entity: string
  entityId: string
  before: unknown
  after: unknown
}

interface MockCoreOptions {
  state?: MockState
  clock?: Clock
  newId?: () => string
  /** Where backups would go, for the answer of backupNow. */
  dbPath?: string | null
}

/**
 * The in-memory core. Every write goes through the write log so that a failing operation
 * (or a failing call) can be put back exactly.
 */
export class MockCore {
  state: MockState
  clock: Clock
  newId: () => string
  dbPath: string | null
  /** Set whenever a call wrote something; the persistence layer clears it after saving. */
  dirty = false
  private log: (() => void)[] = []

  constructor(options: MockCoreOptions = {}) {
    this.state = options.state ?? emptyState()
    this.clock = options.clock ?? (() => new Date())
    this.newId = options.newId ?? (() => nanoid(12))
    this.dbPath = options.dbPath ?? null
  }

  // ---- write log ----
  private record(undo: () => void): void {
    this.log.push(undo)
    this.dirty = true
  }
  private rollbackTo(mark: number): void {
    while (this.log.length > mark) this.log.pop()!()
  }
  private setIn<T>(map: Record<string, T>, key: string, value: T | undefined): void {
    const had = Object.prototype.hasOwnProperty.call(map, key)
    const old = map[key]
    if (value === undefined) delete map[key]
    else map[key] = value
    this.record(() => {
      if (had) map[key] = old
      else delete map[key]
    })
  }
  private putTask(t: Task) {
    this.setIn(this.state.tasks, t.id, t)
  }
  private setMeta(key: string, value: string | undefined) {
    this.setIn(this.state.meta, key, value)
  }
  private pushChange(row: Omit<ChangeRow, 'id'>): void {
    const id = this.state.nextChangeId
    this.state.changes.push({ id, ...row })
    this.state.nextChangeId = id + 1
    this.record(() => {
      this.state.changes.pop()
      this.state.nextChangeId = id
    })
  }
  private setUndone(batchId: string, at: string | null): void {
    for (const row of this.state.changes) {
      if (row.batchId !== batchId) continue
      const old = row.undoneAt
      row.undoneAt = at
      this.record(() => {
        row.undoneAt = old
      })
    }
  }

  /** Runs one whole call: any failure puts back everything the call wrote. */
  private transaction<T>(body: () => T): T {
    const mark = this.log.length
    try {
      const result = body()
      this.log.length = mark
      return result
    } catch (e) {
      this.rollbackTo(mark)
      throw e
    }
  }

  now(): { now: string; today: string } {
    const t = this.clock()
    return { now: nowStamp(t), today: todayOf(t) }
  }

  // ---- dispatcher ----
  dispatch(method: string, params: unknown = {}): unknown {
    if (params === null || params === undefined) params = {}
    if (!Object.prototype.hasOwnProperty.call(this.methods, method)) fail('unknown_method', `unknown method ${quote(method)}`)
    const schema = ARG_SCHEMAS[method]
    let args = params as Record<string, unknown>
    if (schema) {
      const parsed = schema.safeParse(params)
      if (!parsed.success) fail('invalid_args', z.prettifyError(parsed.error))
      args = parsed.data as Record<string, unknown>
    }
    const result = this.methods[method](args)
    return result === undefined ? null : copy(result)
  }

  private methods: Record<string, (a: Record<string, unknown>) => unknown> = {
    appInfo: () => ({ version: VERSION, dbPath: this.dbPath }),
    dayGet: (a) => this.dayGet(a.date as string),
    daysSummary: (a) => this.daysSummary(a.from as string, a.to as string),
    tasksList: (a) => this.tasksList(a as never),
    routinesList: () => this.routinesList(),
    search: (a) => this.search(a.query as string, (a.limit as number | null | undefined) ?? undefined),
    activityList: (a) => this.activityList((a.afterChangeId as number | null) ?? undefined, (a.limit as number | null) ?? undefined),
    settingsGet: () => this.readSettings(),
    settingsSet: (a) => this.writeSettings(a),
    dataVersion: () => 1,
    noteSave: (a) =>
      this.noteSave(a.date as string, a.contentMd as string, a.expectedRev as number, (a.actor as string | null) ?? 'user'),
    apply: (a) => this.apply(a.ops as unknown[], (a.actor as string | null) ?? 'user', (a.label as string | null) ?? undefined),
    undo: (a) =>
      this.undo((a.batchId as string | null) ?? undefined, (a.actorKind as string | null) ?? undefined, (a.actor as string | null) ?? 'user'),
    redo: (a) => this.redo((a.actorKind as string | null) ?? undefined, (a.actor as string | null) ?? 'user'),
    backupNow: () => {
      const t = this.clock()
      const stamp = nowStamp(t).replace(/[-:]/g, '').replace(' ', '-')
      return `mock://backups/quillary-${stamp}.db`
    },
    exportJson: () => this.exportJson(),
    exportMarkdown: () => this.exportMarkdown(),
  }

  // ---- reads ----
  private liveTasks(): Task[] {
    return Object.values(this.state.tasks).filter((t) => t.deletedAt === null)
  }
  routinesList(): Routine[] {
    return Object.values(this.state.routines).sort(byUserOrder)
  }
  private nextTaskSort(): number {
    let max = 0
    for (const t of Object.values(this.state.tasks)) max = Math.max(max, t.sortOrder)
    return max + 1
  }
  private nextRoutineSort(): number {
    let max = 0
    for (const r of Object.values(this.state.routines)) max = Math.max(max, r.sortOrder)
    return max + 1
  }
  private emptyNote(date: string): Note {
    return { date, contentMd: '', rev: 0, updatedAt: null, updatedBy: null }
  }

  dayGet(date: string) {
    parseDate(date)
    const { now, today } = this.now()
    const isToday = date === today
    if (isToday) this.transaction(() => this.materialize(today, now))
    const virtualRoutines = date > today ? this.routinesList().filter((r) => routineMatches(r, date)) : []
    const live = this.liveTasks()
    const tasks = live.filter((t) => t.scheduledDate === date).sort(byUserOrder)
    const earlier = (t: Task) => t.source !== 'routine' && t.scheduledDate !== null && t.scheduledDate < today
    const overdue = isToday ? live.filter((t) => earlier(t) && t.status === 'todo').sort(byDateThenUserOrder) : []
    const overdueDone = isToday
      ? live.filter((t) => earlier(t) && t.status === 'done' && (t.completedAt ?? '').slice(0, 10) === today).sort(byDateThenUserOrder)
      : []
    return { date, isToday, tasks, overdue, overdueDone, virtualRoutines, note: this.state.notes[date] ?? this.emptyNote(date) }
  }

  private materialize(today: string, now: string): void {
    for (const r of this.routinesList()) {
      if (!routineMatches(r, today)) continue
      const exists = Object.values(this.state.tasks).some(
        (t) => t.source === 'routine' && t.sourceRef === r.id && (t.scheduledDate === today || t.createdAt.slice(0, 10) === today),
      )
      if (exists) continue
      this.putTask({
        id: this.newId(),
        title: r.title,
        note: r.note,
        status: 'todo',
        scheduledDate: today,
        startTime: r.startTime,
        endTime: r.endTime,
        source: 'routine',
        sourceRef: r.id,
        sortOrder: this.nextTaskSort(),
        createdAt: now,
        updatedAt: now,
        completedAt: null,
        deletedAt: null,
        createdBy: 'system',
        updatedBy: 'system',
      })
    }
  }

  daysSummary(from: string, to: string) {
    parseDate(from)
    parseDate(to)
    const map = new Map<string, { date: string; open: number; done: number; hasNote: boolean }>()
    const entry = (date: string) => {
      let e = map.get(date)
      if (!e) map.set(date, (e = { date, open: 0, done: 0, hasNote: false }))
      return e
    }
    for (const t of this.liveTasks()) {
      if (t.scheduledDate === null || t.scheduledDate < from || t.scheduledDate > to) continue
      if (t.status === 'todo') entry(t.scheduledDate).open++
      else entry(t.scheduledDate).done++
    }
    for (const n of Object.values(this.state.notes)) {
      if (n.date < from || n.date > to || trimWs(n.contentMd) === '') continue
      entry(n.date).hasNote = true
    }
    return [...map.values()].sort((a, b) => ordinal(a.date, b.date)).map((e) => ({ date: e.date, open: e.open, done: e.done, hasNote: e.hasNote }))
  }

  tasksList(filter: { kind: string; from?: string; to?: string; status?: string | null }): Task[] {
    const live = this.liveTasks()
    if (filter.kind === 'unscheduled') return live.filter((t) => t.scheduledDate === null).sort(byUserOrder)
    if (filter.kind === 'overdue') {
      const { today } = this.now()
      return live
        .filter((t) => t.status === 'todo' && t.source !== 'routine' && t.scheduledDate !== null && t.scheduledDate < today)
        .sort(byDateThenUserOrder)
    }
    const from = filter.from!
    const to = filter.to!
    parseDate(from)
    parseDate(to)
    const status = filter.status ?? undefined
    if (status !== undefined && status !== 'todo' && status !== 'done') {
      fail('invalid_args', `status must be todo or done, got ${quote(status)}`)
    }
    return live
      .filter((t) => t.scheduledDate !== null && t.scheduledDate >= from && t.scheduledDate <= to && (!status || t.status === status))
      .sort(byDateThenUserOrder)
  }

  search(query: string, limit?: number) {
    const max = Math.min(200, Math.max(1, limit ?? 50))
    const terms = query
      .split(WS_RUN)
      .filter((x) => x !== '')
      .map((x) => x.replace(/[A-Z]/g, (c) => c.toLowerCase()))
    const fold = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase())
    const matches = (text: string) => {
      const low = fold(text)
      return terms.length > 0 && terms.every((term) => low.includes(term))
    }
    // Positions and lengths count code points, as the core's snippet does.
    const snippet = (text: string) => {
      const flat = Array.from(trimWs(text).replace(WS_RUN, ' '))
      const low = flat.map((c) => fold(c))
      const term = Array.from(terms[0])
      let at = 0
      for (let i = 0; i + term.length <= low.length; i++) {
        if (term.every((c, j) => low[i + j] === c)) {
          at = i
          break
        }
      }
      const start = Math.max(0, at - 20)
      const end = Math.min(flat.length, at + term.length + 60)
      return (start > 0 ? '…' : '') + flat.slice(start, end).join('') + (end < flat.length ? '…' : '')
    }
    const tasks = this.liveTasks()
      .filter((t) => matches(`${t.title}\n${t.note}`))
      .sort((a, b) => {
        if ((a.scheduledDate === null) !== (b.scheduledDate === null)) return a.scheduledDate === null ? 1 : -1
        return ordinal(b.scheduledDate ?? '', a.scheduledDate ?? '') || byUserOrder(a, b)
      })
    const hits: Record<string, unknown>[] = tasks.map((t) => {
      const hit: Record<string, unknown> = { kind: 'task', id: t.id, title: t.title, snippet: snippet(`${t.title}\n${t.note}`), status: t.status }
      if (t.scheduledDate) hit.date = t.scheduledDate
      return hit
    })
    const notes = Object.values(this.state.notes)
      .filter((n) => matches(n.contentMd))
      .sort((a, b) => ordinal(b.date, a.date))
    for (const n of notes) hits.push({ kind: 'note', date: n.date, title: noteTitle(n), snippet: snippet(n.contentMd) })
    return hits.slice(0, max).map((h) => sortKeys(h))
  }

  activityList(afterChangeId?: number, limit?: number) {
    const after = afterChangeId ?? 0
    const max = Math.min(500, Math.max(1, limit ?? 50))
    const rows = this.state.changes
    const lastChangeId = rows.length ? rows[rows.length - 1].id : 0
    const newest = new Map<string, number>()
    for (const r of rows) if (r.id > after) newest.set(r.batchId, Math.max(newest.get(r.batchId) ?? 0, r.id))
    const ids = [...newest.entries()].sort((a, b) => b[1] - a[1]).slice(0, max).map(([id]) => id)
    const batches = ids.map((batchId) => {
      const mine = rows.filter((r) => r.batchId === batchId && r.id > after)
      const first = mine[0]
      return {
        batchId,
        at: first.at,
        actor: first.actor,
        label: first.label,
        undone: first.undoneAt !== null,
        changes: mine.map((r) => ({ entity: r.entity, entityId: r.entityId, kind: changeKind(r), title: changeTitle(r) })),
      }
    })
    return { lastChangeId, batches }
  }

  // ---- settings ----
  readSettings(): Settings {
    const s: Settings = { ...DEFAULT_SETTINGS }
    const raw = this.state.meta.settings
    if (raw === undefined) return s
    let stored: unknown
    try {
      stored = JSON.parse(raw)
    } catch {
      return s
    }
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return s
    const o = stored as Record<string, unknown>
    for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof Settings)[]) {
      if (key in o && o[key] !== null && settingValid(key, o[key])) (s as unknown as Record<string, unknown>)[key] = o[key]
    }
    return s
  }

  writeSettings(patch: unknown): Settings {
    return this.transaction(() => {
      if (!patch || typeof patch !== 'object' || Array.isArray(patch)) fail('invalid_setting', 'settings patch must be an object')
      const s = this.readSettings()
      const p = patch as Record<string, unknown>
      for (const key of Object.keys(p).sort(ordinal)) {
        if (!(key in DEFAULT_SETTINGS)) fail('invalid_setting', `unknown setting ${quote(key)}`)
        const value = p[key]
        if (key === 'updateCheckedAt' && value === null) {
          s.updateCheckedAt = null
          continue
        }
        if (!settingValid(key as keyof Settings, value)) fail('invalid_setting', `invalid value for ${key}: ${JSON.stringify(value)}`)
        ;(s as unknown as Record<string, unknown>)[key] = value
      }
      const ordered = {
        theme: s.theme,
        weekStart: s.weekStart,
        locale: s.locale,
        agentAccess: s.agentAccess,
        onboarded: s.onboarded,
        checkUpdates: s.checkUpdates,
        updateCheckedAt: s.updateCheckedAt,
      }
      this.setMeta('settings', JSON.stringify(ordered))
      return ordered
    })
  }

  // ---- note editor save ----
  noteSave(date: string, contentMd: string, expectedRev: number, actor: string) {
    checkActor(actor)
    parseDate(date)
    const { now } = this.now()
    return this.transaction(() => {
      const current = this.state.notes[date] ?? this.emptyNote(date)
      if (current.rev !== expectedRev) return { status: 'conflict', current }
      if (current.contentMd === contentMd) return { status: 'saved', note: current }
      const note: Note = { date, contentMd, rev: expectedRev + 1, updatedAt: now, updatedBy: actor }
      this.setIn(this.state.notes, date, note)
      return { status: 'saved', note }
    })
  }

  // ---- batches ----
  apply(ops: unknown[], actor: string, label?: string) {
    checkActor(actor)
    const { now, today } = this.now()
    return this.transaction(() => {
      const results: Record<string, unknown>[] = []
      const rows: Entry[] = []
      const pieces: LabelPiece[] = []
      ops.forEach((op, index) => {
        const mark = this.log.length
        const entries: Entry[] = []
        try {
          const outcome = this.applyOp(op, { now, today, actor }, entries)
          rows.push(...entries)
          if (outcome.piece) {
            const same = pieces.find((p) => p.verb === outcome.piece!.verb && p.kind === outcome.piece!.kind)
            if (same) same.count += outcome.piece.count
            else pieces.push({ ...outcome.piece })
          }
          const r: Record<string, unknown> = { index, ok: true }
          if (outcome.id !== undefined) r.id = outcome.id
          if (outcome.deduped) r.deduped = true
          results.push(r)
        } catch (e) {
          if (!(e instanceof CoreFailure)) throw e
          this.rollbackTo(mark)
          results.push({ error: { code: e.code, message: e.message }, index, ok: false })
        }
      })
      if (rows.length === 0) return { batchId: null, results: results.map((r) => sortKeys(r)) }
      const given = label === undefined ? '' : trimWs(label)
      const text =
        given !== ''
          ? given
          : pieces.length
            ? pieces
                .map((p, i) => `${i === 0 ? p.verb : p.verb.toLowerCase()} ${p.count} ${p.kind}${p.count === 1 ? '' : 's'}`)
                .join(', ')
            : 'Changes'
      const batchId = this.newId()
      for (const e of rows) {
        this.pushChange({ batchId, at: now, actor, label: text, entity: e.entity, entityId: e.entityId, before: e.before, after: e.after, undoneAt: null })
      }
      this.setMeta(`redo_stack:${actorKindOf(actor)}`, undefined)
      return { batchId, results: results.map((r) => sortKeys(r)) }
    })
  }

  private applyOp(value: unknown, ctx: { now: string; today: string; actor: string }, out: Entry[]): Outcome {
    let op: ParsedOp
    try {
      op = parseOp(value)
    } catch (e) {
      if (e instanceof ReadError) fail('invalid_op', e.message)
      throw e
    }
    switch (op.type) {
      case 'task.add':
        return this.taskAdd(op.task as Record<string, string | undefined>, ctx, out)
      case 'task.update':
        return this.taskUpdate(op.id as string, op.patch as Record<string, string | null | undefined>, ctx, out)
      case 'task.delete': {
        const task = this.liveTask(op.id as string)
        this.softDelete(task, ctx, out)
        return { id: op.id as string, piece: { verb: 'Deleted', kind: 'task', count: 1 } }
      }
      case 'task.reorder':
        return this.taskReorder(op.ids as string[], ctx, out)
      case 'routine.add':
        return this.routineAdd(op.routine as Record<string, never>, ctx, out)
      case 'routine.update':
        return this.routineUpdate(op.id as string, op.patch as Record<string, never>, ctx, out)
      case 'routine.delete':
        return this.routineDelete(op.id as string, ctx, out)
      default:
        return this.noteWrite(op as ParsedOp & { date: string; mode: string; markdown: string; expectedRev?: number }, ctx, out)
    }
  }

  private liveTask(id: string): Task {
    const t = this.state.tasks[id]
    if (!t || t.deletedAt !== null) fail('not_found', `task ${quote(id)} not found`)
    return t
  }

  /** Writes a task, refusing what the database's unique indexes would refuse. */
  private writeTask(task: Task): void {
    if (task.deletedAt === null) {
      for (const other of Object.values(this.state.tasks)) {
        if (other.id === task.id || other.deletedAt !== null) continue
        const slot = task.source === 'routine' && other.source === 'routine' && other.sourceRef === task.sourceRef && other.scheduledDate === task.scheduledDate && task.scheduledDate !== null
        const ref = task.source === 'agent' && other.source === 'agent' && task.sourceRef !== null && other.sourceRef === task.sourceRef
        if (slot || ref) fail('constraint', 'UNIQUE constraint failed: tasks')
      }
    }
    this.putTask(task)
  }

  private softDelete(task: Task, ctx: { now: string; actor: string }, out: Entry[]): void {
    const after = { ...task, deletedAt: ctx.now, updatedAt: ctx.now, updatedBy: ctx.actor }
    this.putTask(after)
    out.push({ entity: 'task', entityId: task.id, before: snapshot(task), after: snapshot(after) })
  }

  private taskAdd(t: Record<string, string | undefined>, ctx: { now: string; actor: string }, out: Entry[]): Outcome {
    if (t.id !== undefined) checkClientId(t.id)
    const title = checkTitle(t.title!)
    if (t.scheduledDate !== undefined) parseDate(t.scheduledDate)
    checkTimes(t.startTime, t.endTime)
    const isAgent = ctx.actor.startsWith('agent:')
    if (isAgent && t.sourceRef !== undefined) {
      const found = this.liveTasks().find((x) => x.source === 'agent' && x.sourceRef === t.sourceRef)
      if (found) return { id: found.id, deduped: true }
    }
    if (t.id !== undefined && this.state.tasks[t.id]) fail('duplicate_id', `task id ${quote(t.id)} is already used`)
    const id = t.id ?? this.newId()
    const task: Task = {
      id,
      title,
      note: t.note ?? '',
      status: 'todo',
      scheduledDate: t.scheduledDate ?? null,
      startTime: t.startTime ?? null,
      endTime: t.endTime ?? null,
      source: isAgent ? 'agent' : 'manual',
      sourceRef: t.sourceRef ?? null,
      sortOrder: this.nextTaskSort(),
      createdAt: ctx.now,
      updatedAt: ctx.now,
      completedAt: null,
      deletedAt: null,
      createdBy: ctx.actor,
      updatedBy: ctx.actor,
    }
    this.writeTask(task)
    out.push({ entity: 'task', entityId: id, before: null, after: snapshot(task) })
    return { id, piece: { verb: 'Added', kind: 'task', count: 1 } }
  }

  private taskUpdate(id: string, p: Record<string, string | null | undefined>, ctx: { now: string; actor: string }, out: Entry[]): Outcome {
    const stored = this.liveTask(id)
    const t = { ...stored }
    if (p.title === null) fail('invalid_title', 'title cannot be null')
    if (typeof p.title === 'string') t.title = checkTitle(p.title)
    if (p.note === null) fail('invalid_op', 'note cannot be null')
    if (typeof p.note === 'string') t.note = p.note
    if ('status' in p) {
      if (p.status === 'done') {
        if (stored.status !== 'done') t.completedAt = ctx.now
        t.status = 'done'
      } else if (p.status === 'todo') {
        t.status = 'todo'
        t.completedAt = null
      } else fail('invalid_op', 'status must be "todo" or "done"')
    }
    if (p.scheduledDate === null) t.scheduledDate = null
    else if (p.scheduledDate !== undefined) {
      parseDate(p.scheduledDate)
      t.scheduledDate = p.scheduledDate
    }
    if (p.endTime !== undefined) t.endTime = p.endTime
    if (p.startTime === null) {
      t.startTime = null
      t.endTime = null
    } else if (p.startTime !== undefined) t.startTime = p.startTime
    checkTimes(t.startTime, t.endTime)
    if (taskUnchanged(stored, t)) return { id }
    t.updatedAt = ctx.now
    t.updatedBy = ctx.actor
    this.writeTask(t)
    out.push({ entity: 'task', entityId: id, before: snapshot(stored), after: snapshot(t) })
    return { id, piece: { verb: 'Updated', kind: 'task', count: 1 } }
  }

  private taskReorder(ids: string[], ctx: { now: string; actor: string }, out: Entry[]): Outcome {
    if (ids.length === 0) fail('invalid_op', 'ids is empty')
    if (new Set(ids).size !== ids.length) fail('invalid_op', 'ids contains duplicates')
    const tasks = ids.map((id) => this.liveTask(id))
    const orders = tasks.map((t) => t.sortOrder).sort((a, b) => a - b)
    let wrote = false
    tasks.forEach((t, i) => {
      if (t.sortOrder === orders[i]) return
      const after = { ...t, sortOrder: orders[i], updatedAt: ctx.now, updatedBy: ctx.actor }
      this.putTask(after)
      out.push({ entity: 'task', entityId: t.id, before: snapshot(t), after: snapshot(after) })
      wrote = true
    })
    return wrote ? { piece: { verb: 'Reordered', kind: 'task', count: ids.length } } : {}
  }

  private routineAdd(r: Record<string, string | number | undefined>, ctx: { now: string }, out: Entry[]): Outcome {
    if (r.id !== undefined) checkClientId(r.id as string)
    const title = checkTitle(r.title as string)
    checkCadence(r.cadence as string)
    const weekdayMask = (r.weekdayMask as number | undefined) ?? 0
    const monthdayMask = (r.monthdayMask as number | undefined) ?? 0
    checkMasks(weekdayMask, monthdayMask)
    checkTimes(r.startTime as string | undefined, r.endTime as string | undefined)
    if (r.id !== undefined && this.state.routines[r.id]) fail('duplicate_id', `routine id ${quote(r.id as string)} is already used`)
    const id = (r.id as string | undefined) ?? this.newId()
    const routine: Routine = {
      id,
      title,
      note: (r.note as string | undefined) ?? '',
      cadence: r.cadence as string,
      weekdayMask,
      monthdayMask,
      startTime: (r.startTime as string | undefined) ?? null,
      endTime: (r.endTime as string | undefined) ?? null,
      sortOrder: this.nextRoutineSort(),
      createdAt: ctx.now,
    }
    this.setIn(this.state.routines, id, routine)
    out.push({ entity: 'routine', entityId: id, before: null, after: snapshot(routine) })
    return { id, piece: { verb: 'Added', kind: 'routine', count: 1 } }
  }

  private routineUpdate(id: string, p: Record<string, string | number | null | undefined>, ctx: { now: string; today: string; actor: string }, out: Entry[]): Outcome {
    const stored = this.state.routines[id]
    if (!stored) fail('not_found', `routine ${quote(id)} not found`)
    const r = { ...stored }
    if (p.title === null) fail('invalid_title', 'title cannot be null')
    if (p.title !== undefined) r.title = checkTitle(p.title as string)
    for (const key of ['note', 'cadence', 'weekdayMask', 'monthdayMask'] as const) {
      if (p[key] === null) fail('invalid_op', `${key} cannot be null`)
      if (p[key] === undefined) continue
      if (key === 'cadence') checkCadence(p.cadence as string)
      ;(r as Record<string, unknown>)[key] = p[key]
    }
    checkMasks(r.weekdayMask, r.monthdayMask)
    if (p.endTime !== undefined) r.endTime = p.endTime as string | null
    if (p.startTime === null) {
      r.startTime = null
      r.endTime = null
    } else if (p.startTime !== undefined) r.startTime = p.startTime as string
    checkTimes(r.startTime, r.endTime)
    if (JSON.stringify(snapshot(r)) === JSON.stringify(snapshot(stored))) return { id }
    this.setIn(this.state.routines, id, r)
    out.push({ entity: 'routine', entityId: id, before: snapshot(stored), after: snapshot(r) })
    for (const t of this.liveTasks()) {
      if (t.source !== 'routine' || t.sourceRef !== id || t.scheduledDate !== ctx.today || t.status !== 'todo') continue
      const after = { ...t, title: r.title, note: r.note, startTime: r.startTime, endTime: r.endTime }
      if (taskUnchanged(t, after)) continue
      after.updatedAt = ctx.now
      after.updatedBy = ctx.actor
      this.putTask(after)
      out.push({ entity: 'task', entityId: t.id, before: snapshot(t), after: snapshot(after) })
    }
    return { id, piece: { verb: 'Updated', kind: 'routine', count: 1 } }
  }

  private routineDelete(id: string, ctx: { now: string; today: string; actor: string }, out: Entry[]): Outcome {
    const stored = this.state.routines[id]
    if (!stored) fail('not_found', `routine ${quote(id)} not found`)
    this.setIn(this.state.routines, id, undefined)
    out.push({ entity: 'routine', entityId: id, before: snapshot(stored), after: null })
    const open = this.liveTasks()
      .filter((t) => t.source === 'routine' && t.sourceRef === id && t.scheduledDate !== null && t.scheduledDate >= ctx.today && t.status === 'todo')
      .sort((a, b) => a.sortOrder - b.sortOrder)
    for (const t of open) this.softDelete(t, ctx, out)
    return { id, piece: { verb: 'Deleted', kind: 'routine', count: 1 } }
  }

  private noteWrite(op: { date: string; mode: string; markdown: string; expectedRev?: number }, ctx: { now: string; actor: string }, out: Entry[]): Outcome {
    parseDate(op.date)
    if (op.mode !== 'append' && op.mode !== 'replace') fail('invalid_op', 'mode must be "append" or "replace"')
    const stored = this.state.notes[op.date]
    const text = stored?.contentMd ?? ''
    const rev = stored?.rev ?? 0
    const expected = op.expectedRev === undefined ? 'None' : `Some(${op.expectedRev})`
    if ((op.mode === 'replace' && op.expectedRev === undefined) || (op.expectedRev !== undefined && op.expectedRev !== rev)) {
      fail('rev_conflict', `note ${op.date} is at rev ${rev}, expected ${expected}`)
    }
    const next = op.mode === 'append' ? appendNoteText(text, op.markdown) : op.markdown
    if (next === text) return { id: op.date }
    const note: Note = { date: op.date, contentMd: next, rev: rev + 1, updatedAt: ctx.now, updatedBy: ctx.actor }
    this.setIn(this.state.notes, op.date, note)
    out.push({ entity: 'note', entityId: op.date, before: stored ? snapshot(stored) : null, after: snapshot(note) })
    return { id: op.date, piece: { verb: 'Wrote', kind: 'note', count: 1 } }
  }

  // ---- undo and redo ----
  private readStack(kind: string): string[] {
    const raw = this.state.meta[`redo_stack:${kind}`]
    if (raw === undefined) return []
    try {
      const v = JSON.parse(raw)
      return Array.isArray(v) && v.every((x) => typeof x === 'string') ? v : []
    } catch {
      return []
    }
  }
  private writeStack(kind: string, ids: string[]): void {
    this.setMeta(`redo_stack:${kind}`, ids.length ? JSON.stringify(ids) : undefined)
  }

  undo(batchId: string | undefined, actorKind: string | undefined, actor: string) {
    checkActor(actor)
    const kind = parseActorKind(actorKind)
    const { now, today } = this.now()
    return this.transaction(() => {
      let first: ChangeRow | undefined
      if (batchId !== undefined) {
        first = this.state.changes.find((r) => r.batchId === batchId)
        if (!first) fail('not_found', `batch ${quote(batchId)} not found`)
      } else {
        for (let i = this.state.changes.length - 1; i >= 0; i--) {
          const r = this.state.changes[i]
          if (r.undoneAt !== null) continue
          if (kind === 'user' ? r.actor === 'user' : r.actor.startsWith('agent:')) {
            first = this.state.changes.find((x) => x.batchId === r.batchId)
            break
          }
        }
        if (!first) return { batchId: null }
      }
      if (first!.undoneAt !== null) fail('already_undone', `batch ${quote(first!.batchId)} is already undone`)
      const id = first!.batchId
      const rows = this.state.changes.filter((r) => r.batchId === id).reverse()
      this.revert(rows, 'undo', { now, today, actor })
      this.setUndone(id, now)
      const k = actorKindOf(first!.actor)
      const stack = this.readStack(k).filter((x) => x !== id)
      stack.push(id)
      this.writeStack(k, stack)
      return { batchId: id, label: first!.label }
    })
  }

  redo(actorKind: string | undefined, actor: string) {
    checkActor(actor)
    const kind = parseActorKind(actorKind)
    const { now, today } = this.now()
    return this.transaction(() => {
      const stack = this.readStack(kind)
      for (let i = stack.length - 1; i >= 0; i--) {
        const id = stack[i]
        const first = this.state.changes.find((r) => r.batchId === id)
        if (!first || first.undoneAt === null) continue
        this.revert(this.state.changes.filter((r) => r.batchId === id), 'redo', { now, today, actor })
        this.setUndone(id, null)
        this.writeStack(kind, stack.slice(0, i))
        return { batchId: id, label: first.label }
      }
      this.writeStack(kind, [])
      return { batchId: null }
    })
  }

  private current(entity: string, id: string): unknown {
    if (entity === 'task') return this.state.tasks[id] ? snapshot(this.state.tasks[id]) : null
    if (entity === 'routine') return this.state.routines[id] ? snapshot(this.state.routines[id]) : null
    if (entity === 'note') return this.state.notes[id] ? snapshot(this.state.notes[id]) : null
    return null
  }

  private revert(rows: ChangeRow[], direction: 'undo' | 'redo', ctx: { now: string; today: string; actor: string }): void {
    const conflicts: string[] = []
    for (const row of rows) {
      const expected = direction === 'undo' ? row.after : row.before
      const target = direction === 'undo' ? row.before : row.after
      const current = this.current(row.entity, row.entityId)
      if (!sameState(row.entity, current, expected)) {
        if (!conflicts.includes(row.entityId)) conflicts.push(row.entityId)
        continue
      }
      try {
        this.restore(row.entity, row.entityId, target, ctx)
      } catch (e) {
        if (e instanceof CoreFailure && e.code === 'constraint') fail('undo_conflict', `changed since: ${row.entityId}`)
        throw e
      }
    }
    if (conflicts.length) fail('undo_conflict', `changed since: ${conflicts.join(', ')}`)
  }

  private restore(entity: string, id: string, snap: unknown, ctx: { now: string; today: string; actor: string }): void {
    if (entity === 'task') {
      if (snap == null) return this.setIn(this.state.tasks, id, undefined)
      this.writeTask({ ...(copy(snap) as Task), updatedAt: ctx.now, updatedBy: ctx.actor })
      return
    }
    if (entity === 'routine') {
      if (snap == null) {
        this.setIn(this.state.routines, id, undefined)
        for (const t of Object.values(this.state.tasks)) {
          if (
            t.source === 'routine' && t.sourceRef === id && t.scheduledDate !== null && t.scheduledDate >= ctx.today &&
            t.status === 'todo' && t.deletedAt === null && t.createdBy === 'system' && t.updatedBy === 'system'
          ) {
            this.setIn(this.state.tasks, t.id, undefined)
          }
        }
        return
      }
      this.setIn(this.state.routines, id, copy(snap) as Routine)
      return
    }
    if (entity === 'note') {
      const text = noteText(snap)
      const stored = this.state.notes[id]
      if (stored ? stored.contentMd === text : text === '') return
      this.setIn(this.state.notes, id, { date: id, contentMd: text, rev: (stored?.rev ?? 0) + 1, updatedAt: ctx.now, updatedBy: ctx.actor })
      return
    }
    fail('db', `unknown entity ${quote(entity)} in journal`)
  }

  // ---- exports ----
  private exportTasks(): Task[] {
    return this.liveTasks().sort((a, b) => {
      if ((a.scheduledDate === null) !== (b.scheduledDate === null)) return a.scheduledDate === null ? 1 : -1
      return byDateThenUserOrder(a, b)
    })
  }
  private exportNotes(): Note[] {
    return Object.values(this.state.notes)
      .filter((n) => trimWs(n.contentMd) !== '')
      .sort((a, b) => ordinal(a.date, b.date))
  }
  exportJson() {
    return {
      app: 'Quillary',
      version: VERSION,
      exportedAt: this.now().now,
      tasks: this.exportTasks(),
      routines: this.routinesList(),
      notes: this.exportNotes(),
      settings: this.readSettings(),
    }
  }
  exportMarkdown() {
    const tasks = this.exportTasks()
    const days = new Map<string, { tasks: Task[]; note?: Note }>()
    const day = (d: string) => {
      let e = days.get(d)
      if (!e) days.set(d, (e = { tasks: [] }))
      return e
    }
    for (const t of tasks) if (t.scheduledDate) day(t.scheduledDate).tasks.push(t)
    for (const n of this.exportNotes()) day(n.date).note = n
    const files: { path: string; content: string }[] = []
    for (const date of [...days.keys()].sort(ordinal)) {
      const e = days.get(date)!
      let text = `# ${date} ${WEEKDAYS[weekdayIndex(date)]}\n`
      if (e.tasks.length) {
        text += '\n## Tasks\n\n'
        const sorted = [...e.tasks].sort(
          (a, b) => Number(a.startTime === null) - Number(b.startTime === null) || byStartThenUserOrder(a, b),
        )
        for (const t of sorted) text += taskLine(t)
      }
      if (e.note) text += `\n## Note\n\n${trimEndWs(e.note.contentMd)}\n`
      files.push({ path: `days/${date.slice(0, 4)}/${date}.md`, content: text })
    }
    const routines = this.routinesList()
    let rtext = '# Routines\n' + (routines.length ? '\n' : '')
    for (const r of routines) {
      const time = timeText(r.startTime, r.endTime)
      rtext += `- ${singleLine(r.title)} · ${cadenceText(r)}${time ? ` · ${trimEndWs(time)}` : ''}\n` + indentedNote(r.note)
    }
    files.push({ path: 'routines.md', content: rtext })
    const undated = tasks.filter((t) => t.scheduledDate === null)
    let utext = '# Unscheduled\n' + (undated.length ? '\n' : '')
    for (const t of undated) utext += taskLine(t)
    files.push({ path: 'unscheduled.md', content: utext })
    return files
  }

  /** Drops tasks deleted and change rows written more than 30 days ago. */
  purgeOld(): void {
    const t = this.clock()
    const cut = new Date(t.getFullYear(), t.getMonth(), t.getDate() - 30, t.getHours(), t.getMinutes(), t.getSeconds())
    const limit = nowStamp(cut)
    let changed = false
    for (const task of Object.values(this.state.tasks)) {
      if (task.deletedAt !== null && task.deletedAt < limit) {
        delete this.state.tasks[task.id]
        changed = true
      }
    }
    const keep = this.state.changes.filter((r) => r.at >= limit)
    if (keep.length !== this.state.changes.length) {
      this.state.changes = keep
      changed = true
    }
    if (changed) this.dirty = true
  }
}

const WEEKDAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']
const SHORT_DAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']

function parseActorKind(kind: string | undefined): string {
  if (kind === undefined || kind === 'user' || kind === 'agent') return kind ?? 'user'
  return fail('invalid_args', `actorKind must be "user" or "agent", got ${quote(kind)}`)
}

function settingValid(key: keyof Settings, v: unknown): boolean {
  switch (key) {
    case 'theme':
      return v === 'system' || v === 'light' || v === 'dark'
    case 'locale':
      return v === 'system' || v === 'en' || v === 'zh-Hans'
    case 'agentAccess':
      return v === 'off' || v === 'read' || v === 'write'
    case 'weekStart':
      return v === 1 || v === 7
    case 'onboarded':
    case 'checkUpdates':
      return typeof v === 'boolean'
    case 'updateCheckedAt':
      return typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= Number.MAX_SAFE_INTEGER
  }
}

const noteText = (v: unknown): string =>
  v && typeof v === 'object' && typeof (v as Record<string, unknown>).contentMd === 'string' ? ((v as Record<string, unknown>).contentMd as string) : ''

function withoutStamps(v: unknown): string {
  if (!v || typeof v !== 'object') return JSON.stringify(v ?? null)
  const { updatedAt: _a, updatedBy: _b, ...rest } = v as Record<string, unknown>
  return JSON.stringify(sortKeys(rest))
}
function sameState(entity: string, current: unknown, expected: unknown): boolean {
  if (entity === 'note') return noteText(current) === noteText(expected)
  if ((current == null) !== (expected == null)) return false
  if (current == null) return true
  return withoutStamps(current) === withoutStamps(expected)
}

function changeKind(r: ChangeRow): string {
  if (r.before == null) return 'added'
  if (r.after == null) return 'deleted'
  const after = r.after as Record<string, unknown>
  const before = r.before as Record<string, unknown>
  if (after.deletedAt != null && before.deletedAt == null) return 'deleted'
  return 'updated'
}
function changeTitle(r: ChangeRow): string {
  if (r.entity === 'note') return r.entityId
  const snap = (r.after ?? r.before) as Record<string, unknown> | null
  if (snap && typeof snap.title === 'string') return snap.title
  return r.entityId
}

function noteTitle(n: Note): string {
  for (const line of n.contentMd.split('\n')) {
    // Heading, quote and list marks and white space before the text, then one check box.
    let i = 0
    while (i < line.length && ('#*+->'.includes(line[i]) || trimWs(line[i]) === '')) i++
    let t = line.slice(i)
    if (/^\[[ xX]\]/.test(t)) t = t.slice(3)
    t = trimWs(t)
    if (t) return Array.from(t).slice(0, 80).join('')
  }
  return n.date
}

const singleLine = (s: string) => s.replace(/\r\n/g, ' ').replace(/[\r\n]/g, ' ')
function timeText(start: string | null, end: string | null): string {
  if (start === null) return ''
  return end === null ? `${start} ` : `${start}–${end} `
}
function indentedNote(note: string): string {
  const body = trimWs(note)
  if (!body) return ''
  let out = ''
  for (let piece of body.split('\n')) {
    if (piece.endsWith('\r')) piece = piece.slice(0, -1)
    piece = trimEndWs(piece)
    out += piece ? `  ${piece}\n` : '\n'
  }
  return out
}
function taskLine(t: Task): string {
  return `- ${t.status === 'done' ? '[x]' : '[ ]'} ${timeText(t.startTime, t.endTime)}${singleLine(t.title)}\n` + indentedNote(t.note)
}
function cadenceText(r: Routine): string {
  switch (r.cadence) {
    case 'daily':
      return 'Daily'
    case 'weekday':
      return 'Weekdays'
    case 'weekly': {
      const mask = r.weekdayMask || 1
      return 'Weekly: ' + SHORT_DAYS.filter((_, i) => mask & (1 << i)).join(', ')
    }
    case 'monthly': {
      const mask = r.monthdayMask || 1
      const days: number[] = []
      for (let d = 1; d <= 31; d++) if (mask & (1 << (d - 1))) days.push(d)
      return 'Monthly: ' + days.join(', ')
    }
    default:
      return r.cadence
  }
}

