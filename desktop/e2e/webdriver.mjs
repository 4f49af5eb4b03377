// A small W3C WebDriver client on Node's fetch, enough for the window tests.
import { slow } from '../../scripts/slowness.mjs'

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? JSON.stringify(value)}`)
    this.status = status
    this.value = value
  }
}

export class Session {
  constructor(base, id) {
    this.base = base
    this.id = id
  }

  async #call(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json().catch(() => ({}))
    if (!res.ok) throw new WebDriverError(res.status, json.value)
    return json.value
  }

  url() {
    return this.#call('GET', '/url')
  }
  title() {
    return this.#call('GET', '/title')
  }
  windowHandles() {
    return this.#call('GET', '/window/handles')
  }
  /** Runs later commands in the top-level browsing context with this handle. */
  switchToWindow(handle) {
    return this.#call('POST', '/window', { handle })
  }
  windowRect() {
    return this.#call('GET', '/window/rect')
  }
  setWindowRect(rect) {
    return this.#call('POST', '/window/rect', rect)
  }
  maximize() {
    return this.#call('POST', '/window/maximize', {})
  }
  minimize() {
    return this.#call('POST', '/window/minimize', {})
  }
  /** Runs `fn` (a function or its source text) in the page with `args`; answers its result. */
  execute(fn, ...args) {
    const script = typeof fn === 'function' ? `return (${fn}).apply(null, arguments)` : fn
    return this.#call('POST', '/execute/sync', { script, args })
  }
  /** Like execute, for a function that answers a promise. */
  executeAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: error instanceof Error ? String(error) : error }))`
    return this.#call('POST', '/execute/async', { script, args })
  }
  /** Runs later commands in the frame with this index in the current page, or in the top page (null). */
  switchToFrame(index) {
    return this.#call('POST', '/frame', { id: index })
  }
  /** The first element matching a CSS selector; answers its WebDriver reference. */
  async find(css) {
    const ref = await this.#call('POST', '/element', { using: 'css selector', value: css })
    return Object.values(ref)[0]
  }
  /** A real click in the middle of the element (scrolled into view first). */
  async click(css) {
    await this.#call('POST', `/element/${await this.find(css)}/click`, {})
  }
  /** The web view as WebKitWebDriver draws it; it never answers while the web view paints without compositing (harness.mjs screenshotView cuts it from the display instead). */
  async screenshot() {
    return Buffer.from(await this.#call('GET', '/screenshot'), 'base64')
  }
  setTimeouts(timeouts) {
    return this.#call('POST', '/timeouts', timeouts)
  }
  async delete() {
    try {
      // Bounded: a program that no longer answers must not hold the test up.
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE', signal: AbortSignal.timeout(slow(10_000)) })
    } catch {
      // The driver is gone already, or does not answer.
    }
  }
}

export async function newSession(base, capabilities) {
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: capabilities } }),
  })
  const json = await res.json().catch(() => ({}))
  if (!res.ok) throw new WebDriverError(res.status, json.value)
  return new Session(base, json.value.sessionId)
}

export async function driverReady(base) {
  try {
    const res = await fetch(`${base}/status`)
    const json = await res.json()
    return json.value?.ready !== undefined
  } catch {
    return false
  }
}
