// The bridge's two scripts under node's test runner: the page's half (bridge.js) in one context,
// the relay (bridge_relay.js) in another, sharing one document, as the page's world and the
// bridge's own world share a frame's document. The relay talks to a fake message channel.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { test } from 'node:test'
import vm from 'node:vm'

const page = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8')
const relay = readFileSync(new URL('./bridge_relay.js', import.meta.url), 'utf8')

const builtins = { console, Promise, Array, ArrayBuffer, Uint8Array, Object, Map, Set, String, JSON, CustomEvent }

/**
 * A frame whose program channel answers as `reply` decides (sent as JSON text, as the program sends
 * its envelopes, unless `raw`); answers {window, sent}, `sent` holding what reached the channel.
 * Without `withRelay` no relay runs in the frame.
 */
function load(reply = (message) => ({ ok: true, value: message }), { raw = false, withRelay = true, origin = 'quillary://localhost' } = {}) {
  const document = new EventTarget()
  const sent = []
  const channel = {
    postMessage(message) {
      sent.push(structuredClone(message))
      return Promise.resolve().then(() => (raw ? reply(message) : JSON.stringify(reply(message))))
    },
  }
  if (withRelay) {
    const relayWindow = { webkit: { messageHandlers: { qy: channel } } }
    vm.runInContext(relay, vm.createContext({ ...builtins, window: relayWindow, document, self: { origin } }))
  }
  const window = {}
  vm.runInContext(page, vm.createContext({ ...builtins, window, document }))
  return { window, sent }
}

test('invoke sends the command and its payload as JSON text with the frame origin, and resolves with the value', async () => {
  const { window, sent } = load(() => ({ ok: true, value: { version: '0.5.0' } }), { origin: 'null' })
  assert.deepEqual(await window.__QY_IPC__.invoke('app_info'), { version: '0.5.0' })
  await window.__QY_IPC__.invoke('day_get', { args: { date: '2026-03-10' } })
  assert.deepEqual(sent, [
    { origin: 'null', message: '{"cmd":"app_info"}' },
    { origin: 'null', message: '{"cmd":"day_get","payload":{"args":{"date":"2026-03-10"}}}' },
  ])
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

test('every call is settled: messages JSON cannot write, and calls no relay takes, reject at once', async () => {
  const { window, sent } = load()
  let deep = 1
  for (let i = 0; i < 200_000; i++) deep = [deep]
  const cyclic = {}
  cyclic.self = cyclic
  for (const payload of [{ deep }, cyclic, { n: 1n }]) {
    await assert.rejects(window.__QY_IPC__.invoke('settings_set', payload), (e) => typeof e === 'string' && e.length > 0)
  }
  assert.deepEqual(sent, [], 'nothing reached the program')
  const alone = load(undefined, { withRelay: false }).window
  await assert.rejects(alone.__QY_IPC__.invoke('app_info'), (e) => e === 'the program did not take the call')
})

test('answers reach their own calls, in whatever order they come', async () => {
  // A channel that holds its answers until the test lets them go.
  const held = []
  const document = new EventTarget()
  const channel = {
    postMessage(message) {
      return new Promise((resolve) => held.push(() => resolve(JSON.stringify({ ok: true, value: JSON.parse(message.message).cmd }))))
    },
  }
  const relayWindow = { webkit: { messageHandlers: { qy: channel } } }
  vm.runInContext(relay, vm.createContext({ ...builtins, window: relayWindow, document, self: { origin: 'quillary://localhost' } }))
  const window = {}
  vm.runInContext(page, vm.createContext({ ...builtins, window, document }))
  const first = window.__QY_IPC__.invoke('first')
  const second = window.__QY_IPC__.invoke('second')
  assert.equal(held.length, 2)
  held[1]()
  held[0]()
  assert.deepEqual(await Promise.all([first, second]), ['first', 'second'])
})

test('byte payloads travel as a list of bytes', async () => {
  const { window, sent } = load()
  await window.__QY_IPC__.invoke('reveal_path', new Uint8Array([47, 116, 109, 112]))
  await window.__QY_IPC__.invoke('reveal_path', new Uint8Array([0, 1, 2, 3]).subarray(1, 3))
  await window.__QY_IPC__.invoke('reveal_path', new Uint8Array([9]).buffer)
  const messages = sent.map((m) => JSON.parse(m.message))
  assert.deepEqual(messages.map((m) => m.bytes), [[47, 116, 109, 112], [1, 2], [9]])
  assert.ok(messages.every((m) => !('payload' in m)))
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

test('the bridge cannot be replaced, and a second run keeps the first', () => {
  const { window } = load()
  const bridge = window.__QY_IPC__
  assert.throws(() => {
    'use strict'
    window.__QY_IPC__ = {}
  })
  assert.equal(window.__QY_IPC__, bridge)
  assert.ok(Object.isFrozen(bridge))
  vm.runInContext(page, vm.createContext({ ...builtins, window, document: new EventTarget() }))
  assert.equal(window.__QY_IPC__, bridge)
})
