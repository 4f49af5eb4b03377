// The page's half of the program's command bridge. The program injects this script into its
// pages' frames before any script of the page runs. It defines
//
//   window.__QY_IPC__.invoke(command, payload?)  -> Promise
//     resolves with the command's JSON answer; rejects with the failure value exactly as the
//     program sent it (an error record {code, message} or a plain string)
//   window.__QY_IPC__.listen(event, handler)     -> Promise<unlisten>
//     handler receives {event, payload}
//
// The page's scripts never reach the program's message channel themselves: it exists only in a
// script world of the program's own (bridge_relay.js), so the program learns the true origin of
// the frame that calls. A call goes to that relay as a DOM event on the document, carrying "{id}
// {message as JSON text}", and comes back the same way as "{id} {reply}". Sending JSON text keeps
// the message's shape out of the engine's own conversions: a value nested too deeply to write is
// refused here at once, and the program reads the text with a bounded depth.
//
// Every native reply is an envelope {ok: true, value} or {ok: false, error}, sent as its JSON text:
// the web view's own error reply would reach the page as an Error object, which would lose the
// failure's shape.
;(() => {
  'use strict'
  if (Object.prototype.hasOwnProperty.call(window, '__QY_IPC__')) return
  const CALL = 'qy-bridge-call'
  const REPLY = 'qy-bridge-reply'
  const doc = document
  const listeners = new Map()
  const pending = new Map()
  let lastId = 0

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

  doc.addEventListener(REPLY, (event) => {
    const detail = event.detail
    if (typeof detail !== 'string') return
    const space = detail.indexOf(' ')
    const call = pending.get(detail.slice(0, space))
    if (!call) return
    pending.delete(detail.slice(0, space))
    try {
      call.resolve(settle(detail.slice(space + 1)))
    } catch (err) {
      call.reject(err)
    }
  })

  function invoke(command, payload) {
    return new Promise((resolve, reject) => {
      let text
      try {
        const message = { cmd: String(command) }
        if (isBytes(payload)) message.bytes = bytesOf(payload)
        else if (payload !== undefined) message.payload = payload
        text = JSON.stringify(message)
      } catch (err) {
        // Nested too deeply, cyclic, or holding what JSON cannot write.
        reject(textOf(err))
        return
      }
      const id = String(++lastId)
      pending.set(id, { resolve, reject })
      // The relay takes the call by cancelling the event; nobody took it: no program to answer.
      if (doc.dispatchEvent(new CustomEvent(CALL, { detail: `${id} ${text}`, cancelable: true }))) {
        pending.delete(id)
        reject('the program did not take the call')
      }
    })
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
