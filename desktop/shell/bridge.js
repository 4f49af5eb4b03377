// The page's half of the program's command bridge. The program injects this script into its own
// pages, in the top frame, before any script of the page runs. It defines
//
//   window.__QY_IPC__.invoke(command, payload?)  -> Promise
//     resolves with the command's JSON answer; rejects with the failure value exactly as the
//     program sent it (an error record {code, message} or a plain string)
//   window.__QY_IPC__.listen(event, handler)     -> Promise<unlisten>
//     handler receives {event, payload}
//
// Every native reply is an envelope {ok: true, value} or {ok: false, error}, sent as its JSON text:
// the web view's own error reply would reach the page as an Error object, which would lose the
// failure's shape.
;(() => {
  'use strict'
  const handlers = window.webkit && window.webkit.messageHandlers
  const channel = handlers && handlers.qy
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__QY_IPC__')) return
  const post = channel.postMessage.bind(channel)
  const listeners = new Map()

  const textOf = (err) => {
    if (typeof err === 'string') return err
    if (err && typeof err.message === 'string') return err.message
    return String(err)
  }
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v)
  const bytesOf = (v) =>
    Array.from(v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength))

  const settle = (raw) => {
    let reply = raw
    if (typeof raw === 'string') {
      try {
        reply = JSON.parse(raw)
      } catch {
        reply = null
      }
    }
    if (reply && reply.ok === true) return reply.value
    if (reply && reply.ok === false) throw reply.error
    throw 'the program sent a malformed reply'
  }
  const transportFailure = (err) => {
    throw textOf(err)
  }

  function invoke(command, payload) {
    try {
      const message = { cmd: String(command) }
      if (isBytes(payload)) message.bytes = bytesOf(payload)
      else if (payload !== undefined) message.payload = payload
      return Promise.resolve(post(message)).then(settle, transportFailure)
    } catch (err) {
      return Promise.reject(textOf(err))
    }
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function')
    const name = String(event)
    let set = listeners.get(name)
    if (!set) listeners.set(name, (set = new Set()))
    const entry = { handler }
    set.add(entry)
    return Promise.resolve(() => {
      set.delete(entry)
    })
  }

  // Delivers an event to its listeners; answers how many it reached (the program closes the
  // window at once when no listener heard its close request).
  function dispatch(event, payload) {
    const set = listeners.get(event)
    if (!set) return 0
    let reached = 0
    for (const entry of [...set]) {
      if (!set.has(entry)) continue
      reached++
      try {
        entry.handler({ event, payload })
      } catch (err) {
        console.error(`[bridge] a ${event} listener failed`, err)
      }
    }
    return reached
  }

  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false })
  Object.defineProperty(window, '__QY_IPC__', fixed(Object.freeze({ invoke, listen })))
  Object.defineProperty(window, '__QY_IPC_EVENT__', fixed(dispatch))
})()
