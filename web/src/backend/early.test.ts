import { describe, expect, it, vi } from 'vitest'
import type { Bridge } from './bridge'
import { createEarlyReplies, EARLY_REPLY_MS } from './early'

/** A bridge whose calls wait until the test answers them. */
function fakeBridge() {
  const calls: { command: string; payload: unknown; resolve(v: unknown): void; reject(e: unknown): void }[] = []
  const bridge: Bridge = {
    invoke: (command, payload) => new Promise((resolve, reject) => calls.push({ command, payload, resolve, reject })),
    listen: vi.fn(async () => () => undefined),
  }
  return { bridge, calls }
}

const TODAY = { args: { date: '2026-12-14' } }

describe('early replies', () => {
  it('gives the reply asked for early to the first identical call only', async () => {
    const { bridge, calls } = fakeBridge()
    const early = createEarlyReplies(bridge)
    early.ask('day_get', TODAY)
    const page = early.wrap(bridge)!
    calls[0].resolve({ date: '2026-12-14' })
    await expect(page.invoke('day_get', { args: { date: '2026-12-14' } })).resolves.toEqual({ date: '2026-12-14' })
    expect(calls).toHaveLength(1)
    void page.invoke('day_get', TODAY)
    expect(calls).toHaveLength(2)
  })

  it.each([
    ['another command', 'settings_get', TODAY],
    ['another day', 'day_get', { args: { date: '2026-12-15' } }],
    ['no payload', 'day_get', undefined],
  ])('leaves a call with %s to the program', (_label, command, payload) => {
    const { bridge, calls } = fakeBridge()
    const early = createEarlyReplies(bridge)
    early.ask('day_get', TODAY)
    void early.wrap(bridge)!.invoke(command, payload as Record<string, unknown> | undefined)
    expect(calls.map((c) => [c.command, c.payload])).toEqual([
      ['day_get', TODAY],
      [command, payload],
    ])
  })

  it('asks the program again once the early reply is older than EARLY_REPLY_MS', () => {
    const { bridge, calls } = fakeBridge()
    let now = 1_000
    const early = createEarlyReplies(bridge, () => now)
    early.ask('day_get', TODAY)
    now += EARLY_REPLY_MS + 1
    void early.wrap(bridge)!.invoke('day_get', TODAY)
    expect(calls).toHaveLength(2)
  })

  it('hands a failure to the call that takes it, and a failure nobody takes goes unreported', async () => {
    const { bridge, calls } = fakeBridge()
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    try {
      const early = createEarlyReplies(bridge)
      early.ask('day_get', TODAY)
      early.ask('settings_get', {})
      calls[0].reject({ code: 'E_DB', message: 'busy' })
      calls[1].reject('gone')
      await expect(early.wrap(bridge)!.invoke('day_get', TODAY)).rejects.toEqual({ code: 'E_DB', message: 'busy' })
      await new Promise((r) => setTimeout(r, 10))
      expect(unhandled).not.toHaveBeenCalled()
    } finally {
      process.off('unhandledRejection', unhandled)
    }
  })

  it('does nothing without a bridge, and passes listeners through', async () => {
    const early = createEarlyReplies(null)
    expect(() => early.ask('day_get', TODAY)).not.toThrow()
    expect(early.wrap(null)).toBeNull()
    const { bridge } = fakeBridge()
    const handler = () => undefined
    await early.wrap(bridge)!.listen('db-changed', handler)
    expect(bridge.listen).toHaveBeenCalledWith('db-changed', handler)
  })
})
