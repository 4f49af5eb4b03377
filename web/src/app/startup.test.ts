import { describe, expect, it, vi } from 'vitest'
import type { Settings } from '../backend'
import { runStartupChain, type StartupDeps } from './startup'

const SETTINGS = { theme: 'system', weekStart: 1, locale: 'en', agentAccess: 'write', onboarded: false, checkUpdates: true, updateCheckedAt: null } as unknown as Settings

const flush = () => new Promise((r) => setTimeout(r, 0))

function setup(over: Partial<StartupDeps> = {}) {
  const log: string[] = []
  let blocked = false
  const listeners = new Set<() => void>()
  const frames: (() => void)[] = []
  let signal: Promise<void> | undefined
  const deps: StartupDeps = {
    loadSettings: async () => {
      log.push('settings')
      return SETTINGS
    },
    watchSupport: (updateFinished) => {
      log.push('support')
      signal = updateFinished
      void updateFinished.then(() => log.push('update finished'))
      return () => log.push('support stopped')
    },
    startUpdates: async () => {
      log.push('updates')
    },
    shouldShowOnboarding: () => true,
    showOnboarding: () => log.push('onboarding'),
    blocked: () => blocked,
    subscribeBlockers: (l) => {
      listeners.add(l)
      return () => listeners.delete(l)
    },
    nextFrame: (fn) => {
      frames.push(fn)
      return () => frames.splice(frames.indexOf(fn), 1)
    },
    ...over,
  }
  const stop = runStartupChain(deps)
  return {
    log,
    stop,
    listeners,
    frame: () => frames.splice(0).forEach((f) => f()),
    setBlocked: (b: boolean) => {
      blocked = b
      listeners.forEach((l) => l())
    },
    signal: () => signal,
  }
}

describe('start-up chain', () => {
  it('starts the support watcher, loads settings, starts updates, raises the signal, and shows the onboarding on the next frame', async () => {
    const s = setup()
    await flush()
    expect(s.log).toEqual(['support', 'settings', 'updates', 'update finished'])
    s.frame()
    expect(s.log.at(-1)).toBe('onboarding')
    s.stop()
    expect(s.log.at(-1)).toBe('support stopped')
  })

  it('raises the signal when the update facility fails too', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const s = setup({ startUpdates: async () => Promise.reject(new Error('offline')) })
    await flush()
    expect(s.log).toContain('update finished')
    error.mockRestore()
  })

  it('raises the signal at once without settings, and then neither checks for updates nor offers the onboarding', async () => {
    const s = setup({ loadSettings: async () => undefined })
    await flush()
    s.frame()
    expect(s.log).toEqual(['support', 'update finished'])
  })

  it('waits for the palette to close before showing the onboarding, and shows it once', async () => {
    const s = setup()
    await flush()
    s.setBlocked(true)
    s.frame()
    expect(s.log).not.toContain('onboarding')
    s.setBlocked(true) // another change while still blocked
    expect(s.log).not.toContain('onboarding')
    s.setBlocked(false)
    expect(s.log.filter((l) => l === 'onboarding')).toHaveLength(1)
    s.setBlocked(false)
    expect(s.log.filter((l) => l === 'onboarding')).toHaveLength(1)
    expect(s.listeners.size).toBe(0)
  })

  it('drops a pending retry and starts nothing more once stopped', async () => {
    const s = setup()
    await flush()
    s.setBlocked(true)
    s.frame()
    expect(s.listeners.size).toBe(1)
    s.stop()
    expect(s.listeners.size).toBe(0)
    s.setBlocked(false)
    expect(s.log).not.toContain('onboarding')

    let release!: (v: Settings) => void
    const late = setup({ loadSettings: () => new Promise<Settings>((r) => (release = r)) })
    late.stop()
    release(SETTINGS)
    await flush()
    late.frame()
    expect(late.log).toEqual(['support', 'support stopped'])
  })

  it('offers nothing when the onboarding is not due', async () => {
    const s = setup({ shouldShowOnboarding: () => false })
    await flush()
    s.frame()
    expect(s.log).not.toContain('onboarding')
  })
})
