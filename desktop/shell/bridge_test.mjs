// The page's half of the bridge (bridge.js) against a fake message channel, under node's test runner.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { test } from 'node:test'
import vm from 'node:vm'

const source = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8')

/**
 * A window with a fake channel whose replies the test decides (sent as JSON text, as the program
 * sends its envelopes, unless `raw`); answers {window, sent}.
 */
function load(reply = (message) => ({ ok: true, value: message }), { raw = false } = {}) {
  const sent = []
  const window = {
    webkit: {
      messageHandlers: {
        qy: {
          postMessage(message) {
            sent.push(structuredClone(message))
            return Promise.resolve().then(() => (raw ? reply(message) : JSON.stringify(reply(message))))
          },
        },
      },
    },
  }
  const context = vm.createContext({ window, console, Promise, Array, ArrayBuffer, Uint8Array, Object, Map, Set, String, JSON })
  vm.runInContext(source, context)
  return { window, sent }
}

test('invoke sends the command and its payload, and resolves with the value', async () => {
  const { window, sent } = load(() => ({ ok: true, value: { version: '0.5.0' } }))
  assert.deepEqual(await window.__QY_IPC__.invoke('app_info'), { version: '0.5.0' })
  await window.__QY_IPC__.invoke('day_get', { args: { date: '2026-03-10' } })
  assert.deepEqual(sent, [{ cmd: 'app_info' }, { cmd: 'day_get', payload: { args: { date: '2026-03-10' } } }])
})

test('failures reject with the raw value: the error record or the plain text', async () => {
  const record = { code: 'internal', message: 'database lock poisoned' }
  let { window } = load(() => ({ ok: false, error: record }))
  await assert.rejects(window.__QY_IPC__.invoke('apply', {}), (e) => {
    assert.deepEqual(e, record)
    return true
  })
  ;({ window } = load(() => ({ ok: false, error: 'Command Day_Get not found' })))
  await assert.rejects(window.__QY_IPC__.invoke('Day_Get', {}), (e) => e === 'Command Day_Get not found')
  // A reply that is no envelope, text that is no JSON, and a channel that fails, reject with texts.
  ;({ window } = load(() => 42))
  await assert.rejects(window.__QY_IPC__.invoke('x'), (e) => typeof e === 'string')
  ;({ window } = load(() => '{"ok":tr', { raw: true }))
  await assert.rejects(window.__QY_IPC__.invoke('x'), (e) => typeof e === 'string')
  // An envelope that arrives as a value (not text) is read all the same.
  ;({ window } = load(() => ({ ok: true, value: [1] }), { raw: true }))
  assert.deepEqual(JSON.parse(JSON.stringify(await window.__QY_IPC__.invoke('x'))), [1])
  ;({ window } = load(() => {
    throw new Error('channel closed')
  }))
  await assert.rejects(window.__QY_IPC__.invoke('x'), (e) => e === 'channel closed')
})

test('byte payloads travel as a list of bytes', async () => {
  const { window, sent } = load()
  await window.__QY_IPC__.invoke('reveal_path', new Uint8Array([47, 116, 109, 112]))
  await window.__QY_IPC__.invoke('reveal_path', new Uint8Array([0, 1, 2, 3]).subarray(1, 3))
  await window.__QY_IPC__.invoke('reveal_path', new Uint8Array([9]).buffer)
  assert.deepEqual(sent.map((m) => m.bytes), [[47, 116, 109, 112], [1, 2], [9]])
  assert.ok(sent.every((m) => !('payload' in m)))
})

test('events reach the listeners of their name until they unlisten', async () => {
  const { window } = load()
  const got = []
  const stop = await window.__QY_IPC__.listen('db-changed', (e) => got.push(['a', e]))
  await window.__QY_IPC__.listen('db-changed', () => {
    throw new Error('a failing listener does not stop the others')
  })
  await window.__QY_IPC__.listen('update-progress', (e) => got.push(['b', e]))
  const quiet = console.error
  console.error = () => {}
  // Each dispatch answers how many listeners it reached (a failing one counts: it heard the event).
  const reached = []
  reached.push(window.__QY_IPC_EVENT__('db-changed', 7))
  stop()
  stop()
  reached.push(window.__QY_IPC_EVENT__('db-changed', 8))
  reached.push(window.__QY_IPC_EVENT__('update-progress', { done: 1, total: null }))
  reached.push(window.__QY_IPC_EVENT__('unknown', 1))
  console.error = quiet
  assert.deepEqual(reached, [2, 1, 1, 0])
  assert.deepEqual(JSON.parse(JSON.stringify(got)), [
    ['a', { event: 'db-changed', payload: 7 }],
    ['b', { event: 'update-progress', payload: { done: 1, total: null } }],
  ])
  await assert.rejects(window.__QY_IPC__.listen('x', 'not a function'))
})

test('the bridge cannot be replaced, and is not installed without the channel', () => {
  const { window } = load()
  const bridge = window.__QY_IPC__
  assert.throws(() => {
    'use strict'
    window.__QY_IPC__ = {}
  })
  assert.equal(window.__QY_IPC__, bridge)
  assert.ok(Object.isFrozen(bridge))
  const bare = {}
  vm.runInContext(source, vm.createContext({ window: bare, Object }))
  assert.equal(bare.__QY_IPC__, undefined)
})
