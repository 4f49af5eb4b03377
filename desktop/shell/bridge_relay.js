// The bridge's relay: runs in a script world of the program's own, in every frame, where the
// program's message channel is the only one there is. No script of a page runs in this world, so
// what it sends is what it saw: the call's text as the frame's page script (bridge.js) handed it
// over, and the origin of the frame it runs in, which the program checks before anything runs.
// That is the document's own origin (self.origin): a frame made from `srcdoc` has its parent's,
// or "null" when sandboxed, whatever its address reads.
//
// A call arrives as the DOM event "qy-bridge-call" with the detail "{id} {message}"; the relay
// takes it (cancels the event), sends {origin, message} to the program and hands the reply back
// as "qy-bridge-reply" with "{id} {reply}". A failure of the channel itself comes back as an
// envelope {ok: false, error: text}, so every call taken is answered.
;(() => {
  'use strict'
  const handlers = window.webkit && window.webkit.messageHandlers
  const channel = handlers && handlers.qy
  if (!channel) return
  const post = channel.postMessage.bind(channel)
  const doc = document

  const textOf = (err) => {
    if (typeof err === 'string') return err
    if (err && typeof err.message === 'string') return err.message
    return String(err)
  }

  doc.addEventListener(
    'qy-bridge-call',
    (event) => {
      const detail = event.detail
      if (typeof detail !== 'string' || !event.cancelable) return
      event.preventDefault()
      event.stopImmediatePropagation()
      const space = detail.indexOf(' ')
      const id = detail.slice(0, space)
      const answer = (reply) => doc.dispatchEvent(new CustomEvent('qy-bridge-reply', { detail: `${id} ${reply}` }))
      let sent
      try {
        sent = Promise.resolve(post({ origin: String(self.origin), message: detail.slice(space + 1) }))
      } catch (err) {
        sent = Promise.reject(err)
      }
      sent.then(
        (reply) => answer(typeof reply === 'string' ? reply : JSON.stringify(reply)),
        (err) => answer(JSON.stringify({ ok: false, error: textOf(err) })),
      )
    },
    true,
  )
})()
