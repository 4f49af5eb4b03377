// Reads operations and their payload records with the core's rules and messages.
import { describeValue, nameList } from './text'

export class ReadError extends Error {}

type Kind = 'text' | 'int' | 'texts' | RecordSpec
type Presence = 'required' | 'optional' | 'patch'
interface Field {
  name: string
  kind: Kind
  presence: Presence
}
interface RecordSpec {
  expected: string
  fields: Field[]
}

const f = (name: string, kind: Kind, presence: Presence): Field => ({ name, kind, presence })

const NEW_TASK: RecordSpec = {
  expected: 'struct NewTask',
  fields: [
    f('id', 'text', 'optional'),
    f('title', 'text', 'required'),
    f('note', 'text', 'optional'),
    f('scheduledDate', 'text', 'optional'),
    f('startTime', 'text', 'optional'),
    f('endTime', 'text', 'optional'),
    f('sourceRef', 'text', 'optional'),
  ],
}
const TASK_PATCH: RecordSpec = {
  expected: 'struct TaskPatch',
  fields: ['title', 'note', 'scheduledDate', 'startTime', 'endTime', 'status'].map((n) => f(n, 'text', 'patch')),
}
const NEW_ROUTINE: RecordSpec = {
  expected: 'struct NewRoutine',
  fields: [
    f('id', 'text', 'optional'),
    f('title', 'text', 'required'),
    f('note', 'text', 'optional'),
    f('cadence', 'text', 'required'),
    f('weekdayMask', 'int', 'optional'),
    f('monthdayMask', 'int', 'optional'),
    f('startTime', 'text', 'optional'),
    f('endTime', 'text', 'optional'),
  ],
}
const ROUTINE_PATCH: RecordSpec = {
  expected: 'struct RoutinePatch',
  fields: [
    f('title', 'text', 'patch'),
    f('note', 'text', 'patch'),
    f('cadence', 'text', 'patch'),
    f('weekdayMask', 'int', 'patch'),
    f('monthdayMask', 'int', 'patch'),
    f('startTime', 'text', 'patch'),
    f('endTime', 'text', 'patch'),
  ],
}

const OP_KINDS: Record<string, Field[]> = {
  'task.add': [f('task', NEW_TASK, 'required')],
  'task.update': [f('id', 'text', 'required'), f('patch', TASK_PATCH, 'required')],
  'task.delete': [f('id', 'text', 'required')],
  'task.reorder': [f('ids', 'texts', 'required')],
  'routine.add': [f('routine', NEW_ROUTINE, 'required')],
  'routine.update': [f('id', 'text', 'required'), f('patch', ROUTINE_PATCH, 'required')],
  'routine.delete': [f('id', 'text', 'required')],
  'note.write': [
    f('date', 'text', 'required'),
    f('mode', 'text', 'required'),
    f('markdown', 'text', 'required'),
    f('expectedRev', 'int', 'optional'),
  ],
}
const OP_TYPES = Object.keys(OP_KINDS)

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const wrongType = (value: unknown, expected: string) =>
  new ReadError(`invalid type: ${describeValue(value)}, expected ${expected}`)
const byteOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0)

function readValue(value: unknown, kind: Kind): unknown {
  if (kind === 'text') {
    if (typeof value !== 'string') throw wrongType(value, 'a string')
    return value
  }
  if (kind === 'int') {
    if (typeof value !== 'number' || !Number.isSafeInteger(value)) throw wrongType(value, 'i64')
    return value
  }
  if (kind === 'texts') {
    if (!Array.isArray(value)) throw wrongType(value, 'a sequence')
    return value.map((v) => readValue(v, 'text'))
  }
  if (!isObject(value)) throw wrongType(value, kind.expected)
  return readMembers(value, kind.fields, kind)
}

// Members are read in ascending name order; the first fault ends the reading.
function readMembers(obj: Record<string, unknown>, fields: Field[], strict: RecordSpec | null): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (const name of Object.keys(obj).sort(byteOrder)) {
    const field = fields.find((x) => x.name === name)
    if (!field) {
      if (strict) throw new ReadError(`unknown field \`${name}\`, expected ${nameList(strict.fields.map((x) => x.name))}`)
      continue
    }
    const value = obj[name]
    if (value === null || value === undefined) {
      if (field.presence === 'required') throw wrongType(null, typeof field.kind === 'string' ? kindText(field.kind) : field.kind.expected)
      if (field.presence === 'patch') out[name] = null
      continue
    }
    out[name] = readValue(value, field.kind)
  }
  for (const field of fields) {
    if (field.presence === 'required' && !(field.name in out)) throw new ReadError(`missing field \`${field.name}\``)
  }
  return out
}

const kindText = (k: 'text' | 'int' | 'texts') => (k === 'text' ? 'a string' : k === 'int' ? 'i64' : 'a sequence')

export interface ParsedOp {
  type: string
  [member: string]: unknown
}

/** Turns one operation's JSON value into its parsed form, or throws a ReadError with the core's message. */
export function parseOp(value: unknown): ParsedOp {
  if (!isObject(value)) throw wrongType(value, 'internally tagged enum Op')
  if (!('type' in value)) throw new ReadError('missing field `type`')
  const type = value.type
  if (typeof type !== 'string') throw wrongType(type, 'variant identifier')
  const fields = OP_KINDS[type]
  if (!fields) throw new ReadError(`unknown variant \`${type}\`, expected ${nameList(OP_TYPES)}`)
  const body: Record<string, unknown> = {}
  for (const [k, v] of Object.entries(value)) if (k !== 'type') body[k] = v
  return { type, ...readMembers(body, fields, null) }
}
