// The support store: whether the support prompt shows in this start. It shows only when it was due
// at the start and still is, after the update check, never in a start that showed an update notice,
// and not again once the user closed or used it.
import { createStore, type StoreApi } from 'zustand/vanilla'
import type { Backend, SupportStatus } from '../backend'
import type { UpdateState } from './updates'

interface SupportState {
  configured: boolean
  due: boolean
  dueAtLaunch: boolean
  /** The update check of this start has finished. */
  ready: boolean
  updateShown: boolean
  closed: boolean
}

const INITIAL_SUPPORT_STATE: SupportState = Object.freeze({
  configured: false,
  due: false,
  dueAtLaunch: false,
  ready: false,
  updateShown: false,
  closed: false,
})

export function supportNoticeShown(s: SupportState): boolean {
  return s.configured && s.ready && s.dueAtLaunch && s.due && !s.updateShown && !s.closed
}

/** A notice card is showing (the settings page leaves room for it). */
export function noticeVisible(update: Pick<UpdateState, 'configured' | 'notice'>, support: SupportState): boolean {
  return (update.configured && update.notice) || supportNoticeShown(support)
}

export type SupportBackend = Pick<Backend, 'supportStatus' | 'supportOpen' | 'supportDismiss'>

interface SupportDeps {
  updates: StoreApi<UpdateState>
  /** Tells the user the support page could not be opened. */
  openFailed(): void
  /** Where focus events come from (the window). */
  focusTarget?: Pick<Window, 'addEventListener' | 'removeEventListener'> | null
}

export function createSupport(deps: SupportDeps) {
  const store: StoreApi<SupportState> = createStore<SupportState>()(() => ({ ...INITIAL_SUPPORT_STATE }))
  const take = (status: SupportStatus) => store.setState({ configured: status.configured === true, due: status.due === true })

  async function refreshSupport(backend: SupportBackend): Promise<void> {
    try {
      take(await backend.supportStatus())
    } catch (err) {
      console.error('[support] supportStatus failed', err)
    }
  }

  /** Follows the update store and the window's focus; answers the stop function. */
  function watchSupport(backend: SupportBackend, updateFinished: Promise<unknown>): () => void {
    let stopped = false
    let checkFinished = false

    const followUpdates = (u: UpdateState) => {
      if (stopped) return
      const s = store.getState()
      if (u.notice && !s.updateShown) store.setState({ updateShown: true })
      if (checkFinished && u.phase !== 'checking' && !store.getState().ready) store.setState({ ready: true })
    }
    const unsubscribe = deps.updates.subscribe(followUpdates)
    followUpdates(deps.updates.getState())

    const target = deps.focusTarget === undefined ? (typeof window === 'undefined' ? null : window) : deps.focusTarget
    const onFocus = () => {
      if (stopped) return
      backend.supportStatus().then(
        (status) => {
          if (!stopped) take(status)
        },
        (err) => console.error('[support] supportStatus failed', err),
      )
    }
    target?.addEventListener('focus', onFocus)

    void (async () => {
      try {
        const status = await backend.supportStatus()
        if (stopped) return
        take(status)
        store.setState({ dueAtLaunch: status.due === true })
      } catch (err) {
        console.error('[support] supportStatus failed', err)
      }
    })()

    const finish = () => {
      if (stopped) return
      checkFinished = true
      followUpdates(deps.updates.getState())
    }
    updateFinished.then(finish, finish)

    return () => {
      stopped = true
      unsubscribe()
      target?.removeEventListener('focus', onFocus)
    }
  }

  async function openSupportPage(backend: SupportBackend): Promise<boolean> {
    try {
      await backend.supportOpen()
      return true
    } catch (err) {
      console.error('[support] supportOpen failed', err)
      deps.openFailed()
      return false
    }
  }

  async function dismissSupport(backend: SupportBackend): Promise<void> {
    store.setState({ due: false, closed: true })
    try {
      take(await backend.supportDismiss())
    } catch (err) {
      console.error('[support] supportDismiss failed', err)
    }
  }

  async function supportAndDismiss(backend: SupportBackend): Promise<void> {
    await Promise.all([openSupportPage(backend), dismissSupport(backend)])
  }

  return { store, refreshSupport, watchSupport, openSupportPage, dismissSupport, supportAndDismiss }
}

