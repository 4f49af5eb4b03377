// The contract scripts of tests/contract, run through the mock core. The C++ core runs the same
// files (core/src/contract_test.cpp), so both must give the recorded answers.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { CoreFailure, MockCore } from './core'

const DIR = join(__dirname, '..', '..', 'tests', 'contract')
const MASKED_KEYS = new Set(['id', 'batchId', 'entityId', 'sourceRef'])
const GENERATED_ID = /^[A-Za-z0-9_-]{12}$/

interface Script {
  now: string
  calls: { method: string; params?: unknown }[]
  expected?: unknown[]
}

/** Generated ids become <id:N> by first appearance; argument-reader messages are not compared. */
function mask(entries: unknown[]): unknown[] {
  const ids = new Map<string, string>()
  const walk = (value: unknown, key?: string): unknown => {
    if (Array.isArray(value)) return value.map((v) => walk(v, key))
    if (value && typeof value === 'object') {
      const out: Record<string, unknown> = {}
      const obj = value as Record<string, unknown>
      for (const k of Object.keys(obj).sort()) out[k] = walk(obj[k], k)
      if (out.code === 'invalid_args' && typeof out.message === 'string') out.message = '<args message>'
      return out
    }
    if (typeof value === 'string' && key && MASKED_KEYS.has(key) && GENERATED_ID.test(value)) {
      if (!ids.has(value)) ids.set(value, `<id:${ids.size + 1}>`)
      return ids.get(value)
    }
    return value
  }
  return entries.map((e) => walk(e))
}

function runMock(script: Script): unknown[] {
  const [date, time] = script.now.split(' ')
  const [y, m, d] = date.split('-').map(Number)
  const [hh, mm, ss] = time.split(':').map(Number)
  let n = 0
  const core = new MockCore({ clock: () => new Date(y, m - 1, d, hh, mm, ss), newId: () => `gen${String(++n).padStart(9, '0')}` })
  return script.calls.map(({ method, params }) => {
    try {
      return { result: core.dispatch(method, params ?? null) }
    } catch (e) {
      if (e instanceof CoreFailure) return { error: { code: e.code, message: e.message } }
      throw e
    }
  })
}

const files = readdirSync(DIR).filter((f) => f.endsWith('.json'))

describe('contract scripts through the mock core', () => {
  it('has scripts', () => expect(files.length).toBeGreaterThan(0))
  it.each(files)('%s', (file) => {
    const path = join(DIR, file)
    const script = JSON.parse(readFileSync(path, 'utf8')) as Script
    const got = mask(runMock(script))
    if (process.env.UPDATE_CONTRACT) {
      writeFileSync(path, JSON.stringify({ ...script, expected: got }, null, 2) + '\n')
      return
    }
    expect(script.expected, 'no recorded answers').toBeDefined()
    got.forEach((entry, i) => expect({ call: i, method: script.calls[i].method, ...(entry as object) }).toEqual({ call: i, method: script.calls[i].method, ...(mask([script.expected![i]])[0] as object) }))
    expect(got).toHaveLength(script.expected!.length)
  })
})
