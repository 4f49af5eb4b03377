import { describe, expect, it, vi } from 'vitest'
import type { Settings, UpdateProgress } from '../backend'
import {
  createUpdates,
  DAY_MS,
  INITIAL_UPDATE_STATE,
  isCheckDue,
  progressDisplay,
  progressFraction,
  updateTransition,
  type UpdateBackend,
  type UpdateEvent,
  type UpdatePhase,
  type UpdateState,
} from './updates'

const NOW = 1_741_766_400_000
const HOUR = 3_600_000

describe('isCheckDue', () => {
  it.each([
    [null, true],
    [NOW - 23 * HOUR, false],
    [NOW - 24 * HOUR, true],
    [NOW - DAY_MS + 1, false],
    [NOW + HOUR, true],
    [NOW, false],
  ])('last check %s → %s', (last, due) => {
    expect(isCheckDue(last, NOW)).toBe(due)
  })
})

describe('progress', () => {
  it.each([
    [null, null, { percent: '', value: null }],
    [{ done: 10, total: null }, null, { percent: '', value: null }],
    [{ done: 10, total: 0 }, null, { percent: '', value: null }],
    [{ done: 50, total: 100 }, 0.5, { percent: '50%', value: 50 }],
    [{ done: 2, total: 3 }, 2 / 3, { percent: '66%', value: 67 }],
    [{ done: 150, total: 100 }, 1, { percent: '100%', value: 100 }],
    [{ done: -5, total: 100 }, 0, { percent: '0%', value: 0 }],
  ] as Array<[UpdateProgress | null, number | null, object]>)('%j → %s', (progress, fraction, display) => {
    expect(progressFraction(progress)).toBe(fraction)
    expect(progressDisplay(progressFraction(progress))).toEqual(display)
  })
})

describe('update phases', () => {
  const on = (phase: UpdatePhase, extra: Partial<UpdateState> = {}): UpdateState => ({
    ...INITIAL_UPDATE_STATE,
    configured: true,
    phase,
    ...extra,
  })
  const p = { done: 5, total: 10 }
  // state, event, expected phase, expected other fields (undefined: the state is unchanged)
  const cases: Array<[string, UpdateState, UpdateEvent, Partial<UpdateState> | null]> = [
    ['idle → checking', on('idle'), { type: 'checkStart' }, { phase: 'checking' }],
    ['upToDate → checking', on('upToDate'), { type: 'checkStart' }, { phase: 'checking' }],
    ['downloadFailed → checking', on('downloadFailed', { version: '1' }), { type: 'checkStart' }, { phase: 'checking' }],
    ['no check while checking', on('checking'), { type: 'checkStart' }, null],
    ['no check while downloading', on('downloading'), { type: 'checkStart' }, null],
    ['no check once installed', on('installed'), { type: 'checkStart' }, null],
    ['no check when not configured', { ...INITIAL_UPDATE_STATE }, { type: 'checkStart' }, null],
    ['available with a version', on('checking'), { type: 'checkAnswer', available: true, version: '2.0' }, { phase: 'available', version: '2.0', notice: true, progress: null }],
    ['available without a version is up to date', on('checking', { version: 'x', notice: true }), { type: 'checkAnswer', available: true, version: null }, { phase: 'upToDate', version: null, notice: false }],
    ['not available', on('checking'), { type: 'checkAnswer', available: false, version: null }, { phase: 'upToDate', notice: false }],
    ['a user check fails', on('checking'), { type: 'checkFailed', byUser: true, before: 'available' }, { phase: 'checkFailed' }],
    ['an automatic check fails', on('checking'), { type: 'checkFailed', byUser: false, before: 'idle' }, { phase: 'idle' }],
    ['install from available', on('available', { version: '2.0' }), { type: 'installStart' }, { phase: 'downloading', progress: { done: 0, total: null } }],
    ['install again after a failed download', on('downloadFailed', { version: '2.0' }), { type: 'installStart' }, { phase: 'downloading', progress: { done: 0, total: null } }],
    ['no install without a version', on('available'), { type: 'installStart' }, null],
    ['no install from upToDate', on('upToDate', { version: '2.0' }), { type: 'installStart' }, null],
    ['progress while downloading', on('downloading'), { type: 'progress', progress: p }, { progress: p }],
    ['progress after the download is ignored', on('downloadFailed'), { type: 'progress', progress: p }, null],
    ['installed', on('downloading', { progress: p }), { type: 'installed', version: '2.0.1' }, { phase: 'installed', version: '2.0.1', progress: null }],
    ['install failed', on('downloading', { progress: p }), { type: 'installFailed' }, { phase: 'downloadFailed', progress: null }],
    ['reopen clears the failure', on('installed', { reopenFailed: true }), { type: 'reopenStart' }, { phase: 'installed', reopenFailed: false }],
    ['reopen fails', on('installed'), { type: 'reopenFailed' }, { reopenFailed: true }],
    ['no reopen before installed', on('available'), { type: 'reopenStart' }, null],
  ]
  it.each(cases)('%s', (_what, state, event, expected) => {
    const next = updateTransition(state, event)
    if (expected === null) expect(next).toBe(state)
    else expect(next).toEqual({ ...state, ...expected })
  })
})

function fakeBackend(overrides: Partial<Record<keyof UpdateBackend, unknown>> = {}) {
  const calls: string[] = []
  const progressListeners = new Set<(p: UpdateProgress) => void>()
  let finishInstall: (v: { version: string }) => void = () => {}
  let failInstall: (e: unknown) => void = () => {}
  const backend: UpdateBackend = {
    updateStatus: vi.fn(async () => {
      calls.push('updateStatus')
      return { configured: true }
    }),
    updateCheck: vi.fn(async () => {
      calls.push('updateCheck')
      return { available: true, version: '2.0' }
    }),
    updateInstall: vi.fn(() => {
      calls.push('updateInstall')
      return new Promise<{ version: string }>((resolve, reject) => {
        finishInstall = resolve
        failInstall = reject
      })
    }),
    onUpdateProgress: vi.fn((cb: (p: UpdateProgress) => void) => {
      progressListeners.add(cb)
      return () => progressListeners.delete(cb)
    }),
    settingsSet: vi.fn(async (patch) => {
      calls.push(`settingsSet ${JSON.stringify(patch)}`)
      return { updateCheckedAt: patch.updateCheckedAt ?? null } as Settings
    }),
    ...(overrides as Partial<UpdateBackend>),
  }
  return {
    backend,
    calls,
    emit: (p: UpdateProgress) => progressListeners.forEach((l) => l(p)),
    listeners: () => progressListeners.size,
    finishInstall: (v: string) => finishInstall({ version: v }),
    failInstall: () => failInstall(new Error('network')),
  }
}

function updatesWith(checkUpdates = true, updateCheckedAt: number | null = null) {
  const applied: Settings[] = []
  const updates = createUpdates({ settings: () => ({ checkUpdates, updateCheckedAt }), applySettings: (s) => applied.push(s) })
  return { updates, applied }
}

describe('startUpdates', () => {
  it('stores the check time first, then checks', async () => {
    const { updates, applied } = updatesWith(true, NOW - 24 * HOUR)
    const fake = fakeBackend()
    await updates.startUpdates(fake.backend, NOW)
    expect(fake.calls).toEqual(['updateStatus', `settingsSet {"updateCheckedAt":${NOW}}`, 'updateCheck'])
    expect(applied).toEqual([{ updateCheckedAt: NOW }])
    expect(updates.store.getState()).toMatchObject({ configured: true, phase: 'available', version: '2.0', notice: true })
  })

  it.each([
    ['checked 23 hours ago', true, NOW - 23 * HOUR],
    ['automatic checks off', false, null],
  ])('does not check when %s', async (_what, on, last) => {
    const { updates } = updatesWith(on, last)
    const fake = fakeBackend()
    await updates.startUpdates(fake.backend, NOW)
    expect(fake.calls).toEqual(['updateStatus'])
    expect(updates.store.getState()).toMatchObject({ configured: true, phase: 'idle' })
  })

  it('stays unconfigured when the status fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { updates } = updatesWith()
    const fake = fakeBackend({ updateStatus: vi.fn(async () => Promise.reject(new Error('not_implemented'))) })
    await updates.startUpdates(fake.backend, NOW)
    await updates.checkForUpdates(fake.backend, true)
    expect(fake.backend.updateCheck).not.toHaveBeenCalled()
    expect(updates.store.getState().configured).toBe(false)
    expect(error).toHaveBeenCalledWith('[updater] updateStatus failed', expect.any(Error))
    error.mockRestore()
  })

  it('still checks when the check time cannot be kept; an automatic failure leaves no trace', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { updates } = updatesWith()
    const fake = fakeBackend({
      settingsSet: vi.fn(async () => Promise.reject(new Error('db'))),
      updateCheck: vi.fn(async () => Promise.reject(new Error('offline'))),
    })
    await updates.startUpdates(fake.backend, NOW)
    expect(fake.backend.updateCheck).toHaveBeenCalledTimes(1)
    expect(updates.store.getState().phase).toBe('idle')
    expect(error).toHaveBeenCalledWith('[updater] could not keep the check time', expect.any(Error))

    await updates.checkForUpdates(fake.backend, true)
    expect(updates.store.getState().phase).toBe('checkFailed')
    error.mockRestore()
  })
})

describe('installUpdate and reopen', () => {
  async function available() {
    const { updates } = updatesWith()
    const fake = fakeBackend()
    await updates.startUpdates(fake.backend, NOW)
    return { updates, fake }
  }

  it('follows progress while downloading and ends the subscription when installed', async () => {
    const { updates, fake } = await available()
    const done = updates.installUpdate(fake.backend)
    expect(updates.store.getState()).toMatchObject({ phase: 'downloading', progress: { done: 0, total: null } })
    fake.emit({ done: 50, total: 100 })
    expect(progressFraction(updates.store.getState().progress)).toBe(0.5)
    // A second install while downloading does nothing.
    await updates.installUpdate(fake.backend)
    expect(fake.backend.updateInstall).toHaveBeenCalledTimes(1)
    fake.finishInstall('2.0')
    await done
    expect(updates.store.getState()).toMatchObject({ phase: 'installed', version: '2.0', progress: null })
    expect(fake.listeners()).toBe(0)
  })

  it('a failed download can be tried again; a failed reopen is shown until the next try', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { updates, fake } = await available()
    const first = updates.installUpdate(fake.backend)
    fake.failInstall()
    await first
    expect(updates.store.getState().phase).toBe('downloadFailed')
    expect(fake.listeners()).toBe(0)
    fake.emit({ done: 1, total: 2 })
    expect(updates.store.getState().progress).toBeNull()

    const second = updates.installUpdate(fake.backend)
    fake.finishInstall('2.0')
    await second
    const relaunch = vi.fn(async (): Promise<void> => Promise.reject(new Error('spawn')))
    await updates.reopenAfterUpdate(relaunch)
    expect(updates.store.getState().reopenFailed).toBe(true)
    relaunch.mockImplementation(async () => undefined)
    await updates.reopenAfterUpdate(relaunch)
    expect(updates.store.getState().reopenFailed).toBe(false)
    expect(relaunch).toHaveBeenCalledTimes(2)
    error.mockRestore()
  })

  it('hides the notice until a later check finds an update again', async () => {
    const { updates, fake } = await available()
    updates.hideUpdateNotice()
    expect(updates.store.getState().notice).toBe(false)
    await updates.checkForUpdates(fake.backend, true)
    expect(updates.store.getState().notice).toBe(true)
  })
})
