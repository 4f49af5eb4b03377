// The update store: follows the desktop program's update commands by a fixed table of phases,
// and checks by itself at most once a day.
import { createStore, type StoreApi } from 'zustand/vanilla'
import type { Backend, Settings, UpdateProgress } from '../backend'

export type UpdatePhase =
  | 'idle'
  | 'checking'
  | 'available'
  | 'upToDate'
  | 'checkFailed'
  | 'downloading'
  | 'downloadFailed'
  | 'installed'

export interface UpdateState {
  configured: boolean
  phase: UpdatePhase
  version: string | null
  progress: UpdateProgress | null
  /** The update notice is to be shown. */
  notice: boolean
  reopenFailed: boolean
}

export const INITIAL_UPDATE_STATE: UpdateState = Object.freeze({
  configured: false,
  phase: 'idle',
  version: null,
  progress: null,
  notice: false,
  reopenFailed: false,
})

export type UpdateEvent =
  | { type: 'checkStart' }
  | { type: 'checkAnswer'; available: boolean; version: string | null }
  | { type: 'checkFailed'; byUser: boolean; before: UpdatePhase }
  | { type: 'installStart' }
  | { type: 'progress'; progress: UpdateProgress }
  | { type: 'installed'; version: string }
  | { type: 'installFailed' }
  | { type: 'reopenStart' }
  | { type: 'reopenFailed' }

const NO_CHECK_IN: ReadonlySet<UpdatePhase> = new Set(['checking', 'downloading', 'installed'])

/** The phase table: the state after an event, or the same state object when the event does not apply. */
export function updateTransition(state: UpdateState, event: UpdateEvent): UpdateState {
  switch (event.type) {
    case 'checkStart':
      if (!state.configured || NO_CHECK_IN.has(state.phase)) return state
      return { ...state, phase: 'checking' }
    case 'checkAnswer':
      if (state.phase !== 'checking') return state
      if (event.available && event.version) {
        return { ...state, phase: 'available', version: event.version, notice: true, progress: null }
      }
      return { ...state, phase: 'upToDate', version: null, notice: false }
    case 'checkFailed':
      if (state.phase !== 'checking') return state
      return { ...state, phase: event.byUser ? 'checkFailed' : event.before }
    case 'installStart':
      if (!state.configured || !state.version || (state.phase !== 'available' && state.phase !== 'downloadFailed')) return state
      return { ...state, phase: 'downloading', progress: { done: 0, total: null } }
    case 'progress':
      if (state.phase !== 'downloading') return state
      return { ...state, progress: { done: event.progress.done, total: event.progress.total } }
    case 'installed':
      if (state.phase !== 'downloading') return state
      return { ...state, phase: 'installed', version: event.version, progress: null }
    case 'installFailed':
      if (state.phase !== 'downloading') return state
      return { ...state, phase: 'downloadFailed', progress: null }
    case 'reopenStart':
      if (state.phase !== 'installed') return state
      return { ...state, reopenFailed: false }
    case 'reopenFailed':
      if (state.phase !== 'installed') return state
      return { ...state, reopenFailed: true }
  }
}

export const DAY_MS = 86_400_000

/** No check yet, a check in the future (the clock went back), or one at least 24 hours ago. */
export function isCheckDue(lastCheckedMs: number | null | undefined, nowMs: number): boolean {
  if (lastCheckedMs === null || lastCheckedMs === undefined) return true
  if (nowMs < lastCheckedMs) return true
  return nowMs - lastCheckedMs >= DAY_MS
}

/** done ÷ total held within 0..1; null without progress or without a total above 0. */
export function progressFraction(progress: UpdateProgress | null | undefined): number | null {
  if (!progress || progress.total === null || progress.total === undefined || !(progress.total > 0)) return null
  const f = progress.done / progress.total
  if (!Number.isFinite(f)) return null
  return Math.min(1, Math.max(0, f))
}

/** What the card shows of a fraction: the floored percentage text and the rounded bar value. */
export function progressDisplay(fraction: number | null): { percent: string; value: number | null } {
  if (fraction === null) return { percent: '', value: null }
  return { percent: `${Math.floor(fraction * 100)}%`, value: Math.round(fraction * 100) }
}

export type UpdateBackend = Pick<Backend, 'updateStatus' | 'updateCheck' | 'updateInstall' | 'onUpdateProgress' | 'settingsSet'>

interface UpdateDeps {
  /** The update settings as they are now. */
  settings(): { checkUpdates: boolean; updateCheckedAt: number | null }
  /** Applies a settings record the core answered (the check time). */
  applySettings(settings: Settings): void
}

export function createUpdates(deps: UpdateDeps) {
  const store: StoreApi<UpdateState> = createStore<UpdateState>()(() => ({ ...INITIAL_UPDATE_STATE }))
  const send = (event: UpdateEvent) => {
    const before = store.getState()
    const after = updateTransition(before, event)
    if (after !== before) store.setState(after, true)
    return after !== before
  }

  async function checkForUpdates(backend: UpdateBackend, byUser: boolean): Promise<void> {
    const before = store.getState().phase
    if (!send({ type: 'checkStart' })) return
    try {
      const answer = await backend.updateCheck()
      send({ type: 'checkAnswer', available: answer.available, version: answer.version })
    } catch (err) {
      console.error('[updater] check failed', err)
      send({ type: 'checkFailed', byUser, before })
    }
  }

  async function startUpdates(backend: UpdateBackend, now: number = Date.now()): Promise<void> {
    let configured = false
    try {
      configured = (await backend.updateStatus()).configured === true
    } catch (err) {
      console.error('[updater] updateStatus failed', err)
    }
    store.setState({ configured })
    if (!configured) return
    const { checkUpdates, updateCheckedAt } = deps.settings()
    if (!checkUpdates || !isCheckDue(updateCheckedAt, now)) return
    try {
      deps.applySettings(await backend.settingsSet({ updateCheckedAt: now }))
    } catch (err) {
      console.error('[updater] could not keep the check time', err)
    }
    await checkForUpdates(backend, false)
  }

  async function installUpdate(backend: UpdateBackend): Promise<void> {
    if (!send({ type: 'installStart' })) return
    let stop: (() => void) | null = null
    try {
      stop = backend.onUpdateProgress((progress) => send({ type: 'progress', progress }))
      const answer = await backend.updateInstall()
      send({ type: 'installed', version: answer.version })
    } catch (err) {
      console.error('[updater] download or install failed', err)
      send({ type: 'installFailed' })
    } finally {
      try {
        stop?.()
      } catch {
        // already gone
      }
    }
  }

  function hideUpdateNotice(): void {
    if (store.getState().notice) store.setState({ notice: false })
  }

  async function reopenAfterUpdate(relaunch: () => Promise<unknown>): Promise<void> {
    if (!send({ type: 'reopenStart' })) return
    try {
      await relaunch()
    } catch (err) {
      console.error('[updater] relaunch failed', err)
      send({ type: 'reopenFailed' })
    }
  }

  return { store, startUpdates, checkForUpdates, installUpdate, hideUpdateNotice, reopenAfterUpdate }
}

