// Replies the page asks for before its modules have loaded (today's page, sent by the first module
// the entry evaluates), so the program answers while the rest of the page's script loads and the
// first render runs. The first identical call within EARLY_REPLY_MS takes the reply, once; a later
// call asks the program again, so an answer kept too long is never shown.
import type { Bridge } from './bridge'

export const EARLY_REPLY_MS = 5000

export interface EarlyReplies {
  /** Sends `command` with `payload` now, unless the page has no bridge. */
  ask(command: string, payload: Record<string, unknown>): void
  /** The bridge whose calls take the early replies; null stays null. */
  wrap(bridge: Bridge | null): Bridge | null
}

interface Early {
  reply: Promise<unknown>
  at: number
}

const keyOf = (command: string, payload: unknown) => `${command}\u0000${JSON.stringify(payload ?? null)}`

export function createEarlyReplies(bridge: Bridge | null, now: () => number = () => Date.now()): EarlyReplies {
  const waiting = new Map<string, Early>()
  return {
    ask(command, payload) {
      if (!bridge) return
      let reply: Promise<unknown>
      try {
        reply = Promise.resolve(bridge.invoke(command, payload))
      } catch (err) {
        reply = Promise.reject(err)
      }
      // A reply nobody takes must not surface as an unhandled rejection.
      reply.catch(() => undefined)
      waiting.set(keyOf(command, payload), { reply, at: now() })
    },
    wrap(inner) {
      if (!inner) return null
      return {
        invoke(command, payload) {
          if (waiting.size > 0) {
            const key = keyOf(command, payload)
            const early = waiting.get(key)
            if (early) {
              waiting.delete(key)
              if (now() - early.at <= EARLY_REPLY_MS) return early.reply
            }
          }
          return payload === undefined ? inner.invoke(command) : inner.invoke(command, payload)
        },
        listen: (event, handler) => inner.listen(event, handler),
      }
    },
  }
}
