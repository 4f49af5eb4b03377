// Keys through the display server (xdotool), checked against what the page shows. Under a heavy
// load the X server can drop a key from a fast burst, so the helpers that send many keys look at the
// page afterwards and send again what it did not see.
import { sleep, slow, waitFor } from './harness.mjs'

/** Today's date plus `offsetDays` in the local time zone, as YYYY-MM-DD. */
export const localDate = (offsetDays = 0) => {
  const d = new Date()
  const x = new Date(d.getFullYear(), d.getMonth(), d.getDate() + offsetDays)
  return `${x.getFullYear()}-${String(x.getMonth() + 1).padStart(2, '0')}-${String(x.getDate()).padStart(2, '0')}`
}

/** Days from 1970-01-01 to a YYYY-MM-DD date. */
export const dayNumber = (iso) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10))) / 86_400_000

export const xkey = (desktop, ...keys) => desktop.x('xdotool', ['key', '--clearmodifiers', ...keys])
export const xtype = (desktop, text, delay = 5) => desktop.x('xdotool', ['type', '--delay', String(delay), text])

/** The date of the day page on screen (the last one while a switch animates). */
export const shownDay = (s) =>
  s.execute(() => {
    const days = document.querySelectorAll('article.qy-day[data-date]')
    return days.length ? days[days.length - 1].getAttribute('data-date') : null
  })

/**
 * Waits until `read()` gives `want`, or until its answer has not changed for `restMs`, or
 * `timeout`; answers the last value read. A read that fails (the driver can fail a script while
 * the page is busy) counts as no answer; when none succeeds, the last failure is thrown. Both
 * times are as on a quiet machine, stretched by the slowness factor (a slow page rests longer
 * between steps).
 */
export async function settleOn(read, want, { restMs = 3000, timeout = 30_000, interval = 50 } = {}) {
  const end = Date.now() + slow(timeout)
  restMs = slow(restMs)
  const NONE = Symbol('none')
  let last = NONE
  let failure
  let since = Date.now()
  for (;;) {
    try {
      const now = await read()
      if (now !== last) [last, since] = [now, Date.now()]
    } catch (err) {
      failure = err
    }
    if (last === want || (last !== NONE && Date.now() - since >= restMs) || Date.now() >= end) break
    await sleep(interval)
  }
  if (last === NONE) throw failure
  return last
}

const arrows = (desktop, steps) =>
  desktop.x('xdotool', ['key', '--delay', '30', ...Array(Math.abs(steps)).fill(steps > 0 ? 'Right' : 'Left')])

/**
 * Steps the day page from `fromOffset` days after today by `count` days (negative: back) with the
 * arrow keys, in runs of 25. After each run the page must come to rest on the expected date; the
 * steps it missed (or overshot) are sent again, five times at most. Answers the number of keys
 * sent again. `restMs`: how long an unchanged page counts as at rest.
 */
export async function stepDaysByKeys(desktop, s, fromOffset, count, { restMs = 3000 } = {}) {
  let offset = fromOffset
  let resent = 0
  const sign = Math.sign(count)
  for (let done = 0; done < Math.abs(count); done += 25) {
    const n = Math.min(25, Math.abs(count) - done)
    arrows(desktop, sign * n)
    offset += sign * n
    const want = localDate(offset)
    for (let attempt = 0; ; attempt++) {
      const shown = await settleOn(() => shownDay(s), want, { restMs })
      if (shown === want) break
      if (!shown || attempt === 5) throw new Error(`after ${sign > 0 ? 'Right' : 'Left'} × ${n} the page shows ${shown}, not ${want}`)
      const missing = dayNumber(want) - dayNumber(shown)
      arrows(desktop, missing)
      resent += Math.abs(missing)
    }
  }
  return resent
}

/** The value of the focused field (null when the focus is on no field). */
const focusedValue = (s) => s.execute(() => document.activeElement?.value ?? null)

/**
 * Types `text` over the content of the focused field, again while the field does not come to
 * hold exactly it (three more times at most). Answers the number of times it was typed again.
 */
export async function typeOver(desktop, s, text, { delay = 2, restMs = 1000 } = {}) {
  for (let attempt = 0; ; attempt++) {
    xkey(desktop, 'ctrl+a')
    xtype(desktop, text, delay)
    const value = await settleOn(() => focusedValue(s), text, { restMs, timeout: 10_000 })
    if (value === text) return attempt
    if (attempt === 3) throw new Error(`typed "${text}", the field holds ${JSON.stringify(value)}`)
  }
}

/**
 * Types `suffix` at the end of the focused field, keeping what it holds (a title in a script the
 * display server types unreliably): again, after taking back what a wrong attempt left, while the
 * field does not come to hold its text followed by exactly `suffix` (three more times at most).
 * Answers the number of times it was typed again.
 */
export async function typeAtEnd(desktop, s, suffix, { delay = 2, restMs = 1000 } = {}) {
  const read = () => focusedValue(s)
  const before = await read()
  const want = before + suffix
  for (let attempt = 0; ; attempt++) {
    xkey(desktop, 'End')
    xtype(desktop, suffix, delay)
    let value = await settleOn(read, want, { restMs, timeout: 10_000 })
    if (value === want) return attempt
    if (attempt === 3 || typeof value !== 'string' || !value.startsWith(before)) {
      throw new Error(`typed "${suffix}" after "${before}", the field holds ${JSON.stringify(value)}`)
    }
    // Take back what this attempt typed, until the field holds its text again.
    for (let back = 0; value !== before && back < 4; back++) {
      if (!value.startsWith(before)) throw new Error(`the field holds ${JSON.stringify(value)}, not "${before}" and more`)
      xkey(desktop, 'End')
      xkey(desktop, '--repeat', String(value.length - before.length), 'BackSpace')
      value = await settleOn(read, before, { restMs, timeout: 10_000 })
    }
  }
}

/** Sends `keys` until `check()` holds within `timeout` of a send (four sends at most). */
export async function keyUntil(desktop, keys, check, what, { timeout = 5000 } = {}) {
  for (let attempt = 0; ; attempt++) {
    xkey(desktop, keys)
    try {
      return await waitFor(check, { timeout, interval: 20, what })
    } catch (err) {
      if (attempt === 3) throw err
    }
  }
}
