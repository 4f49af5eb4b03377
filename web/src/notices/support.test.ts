import { act, createElement, StrictMode, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createStore } from 'zustand/vanilla'
import type { SupportStatus } from '../backend'
import { useFrameSlice, useNoticeFrame } from './noticeFrame'
import { createSupport, noticeVisible, supportNoticeShown, type SupportBackend } from './support'
import { INITIAL_UPDATE_STATE, type UpdateState } from './updates'

;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

const tick = () => new Promise((r) => setTimeout(r, 0))

function setup(status: SupportStatus = { configured: true, due: true }) {
  const updates = createStore<UpdateState>()(() => ({ ...INITIAL_UPDATE_STATE, configured: true }))
  const focus = new EventTarget()
  const openFailed = vi.fn()
  const support = createSupport({ updates, openFailed, focusTarget: focus as unknown as Window })
  const backend = {
    supportStatus: vi.fn(async () => status),
    supportOpen: vi.fn(async () => {}),
    supportDismiss: vi.fn(async () => ({ configured: true, due: false })),
  } satisfies SupportBackend
  let finishUpdate!: () => void
  const updateFinished = new Promise<void>((r) => (finishUpdate = r))
  return { updates, focus, support, backend, openFailed, updateFinished, finishUpdate }
}

const shown = (s: ReturnType<typeof setup>) => supportNoticeShown(s.support.store.getState())

describe('support notice', () => {
  it('shows only after the update check has finished and is no longer checking', async () => {
    const s = setup()
    s.updates.setState({ phase: 'checking' })
    const stop = s.support.watchSupport(s.backend, s.updateFinished)
    await tick()
    expect(s.support.store.getState()).toMatchObject({ configured: true, due: true, dueAtLaunch: true, ready: false })
    expect(shown(s)).toBe(false)
    s.finishUpdate()
    await tick()
    expect(shown(s)).toBe(false) // still checking
    s.updates.setState({ phase: 'upToDate' })
    expect(shown(s)).toBe(true)
    stop()
  })

  it('never shows in a start that showed an update notice, even once it is closed', async () => {
    const s = setup()
    const stop = s.support.watchSupport(s.backend, s.updateFinished)
    s.updates.setState({ phase: 'available', notice: true, version: '2' })
    s.updates.setState({ notice: false })
    s.finishUpdate()
    await tick()
    expect(s.support.store.getState()).toMatchObject({ updateShown: true, ready: true })
    expect(shown(s)).toBe(false)
    stop()
  })

  it('a prompt that becomes due later waits for the next start; a failed check still lets it show', async () => {
    const s = setup({ configured: true, due: false })
    const stop = s.support.watchSupport(s.backend, Promise.reject(new Error('check failed')))
    await tick()
    s.backend.supportStatus.mockResolvedValue({ configured: true, due: true })
    s.focus.dispatchEvent(new Event('focus'))
    await tick()
    expect(s.support.store.getState()).toMatchObject({ due: true, dueAtLaunch: false, ready: true })
    expect(shown(s)).toBe(false)
    stop()
  })

  it('closing dismisses it for good; using it also opens the page', async () => {
    const s = setup()
    const stop = s.support.watchSupport(s.backend, Promise.resolve())
    await tick()
    expect(shown(s)).toBe(true)
    const dismissing = s.support.dismissSupport(s.backend)
    expect(shown(s)).toBe(false) // at once
    await dismissing
    expect(s.backend.supportDismiss).toHaveBeenCalledTimes(1)
    expect(s.support.store.getState().closed).toBe(true)

    s.backend.supportOpen.mockRejectedValueOnce(new Error('no browser'))
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.support.supportAndDismiss(s.backend)
    expect(s.openFailed).toHaveBeenCalledTimes(1)
    expect(s.backend.supportDismiss).toHaveBeenCalledTimes(2)
    error.mockRestore()
    stop()
  })

  it('after stop, focus and late answers change nothing', async () => {
    const s = setup()
    let answer!: (v: SupportStatus) => void
    s.backend.supportStatus.mockImplementationOnce(() => new Promise((r) => (answer = r)))
    const stop = s.support.watchSupport(s.backend, s.updateFinished)
    stop()
    answer({ configured: true, due: true })
    s.focus.dispatchEvent(new Event('focus'))
    s.updates.setState({ notice: true })
    await tick()
    expect(s.support.store.getState()).toMatchObject({ configured: false, dueAtLaunch: false, updateShown: false })
    expect(s.backend.supportStatus).toHaveBeenCalledTimes(1)
  })

  it('noticeVisible counts either card', () => {
    const none = createSupport({ updates: createStore<UpdateState>()(() => INITIAL_UPDATE_STATE), openFailed: () => {}, focusTarget: null }).store.getState()
    expect(noticeVisible({ configured: true, notice: true }, none)).toBe(true)
    expect(noticeVisible({ configured: false, notice: true }, none)).toBe(false)
    expect(noticeVisible({ configured: true, notice: false }, { ...none, configured: true, ready: true, dueAtLaunch: true, due: true })).toBe(true)
  })
})

describe('useNoticeFrame', () => {
  afterEach(() => document.body.replaceChildren())

  it('Escape closes and gives the focus back; Enter acts only on the card itself', async () => {
    const onClose = vi.fn()
    const onReturn = vi.fn()
    function Card() {
      const { frameProps } = useNoticeFrame({ onClose, onReturn })
      return createElement('section', { ...frameProps, id: 'card' }, createElement('button', { id: 'inner' }, 'Update'))
    }
    const opener = document.createElement('button')
    const host = document.createElement('div')
    document.body.append(opener, host)
    const root = createRoot(host)
    await act(async () => root.render(createElement(StrictMode, null, createElement(Card))))
    const card = document.getElementById('card')!
    const key = (k: string, init: KeyboardEventInit = {}) => {
      const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })
      document.activeElement!.dispatchEvent(e)
      return e
    }

    opener.focus()
    await act(async () => card.focus())
    expect(key('Enter', { ctrlKey: true }).defaultPrevented).toBe(false)
    expect(key('Enter').defaultPrevented).toBe(true)
    expect(onReturn).toHaveBeenCalledTimes(1) // once, under StrictMode too
    document.getElementById('inner')!.focus()
    key('Enter')
    expect(onReturn).toHaveBeenCalledTimes(1)
    key('Escape')
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(document.activeElement).toBe(opener)
    // Focus outside the card: its keys are not taken.
    expect(key('Escape').defaultPrevented).toBe(false)
    await act(async () => root.unmount())
  })
})

describe('useFrameSlice', () => {
  it('renders once per frame however many changes arrive', async () => {
    const frames: Array<() => void> = []
    vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    const store = createStore<{ n: number }>()(() => ({ n: 0 }))
    const seen: number[] = []
    function Bar() {
      const n = useFrameSlice(store, (s) => s.n)
      const [renders] = useState(() => ({ count: 0 }))
      renders.count++
      seen.push(n)
      return null
    }
    const root = createRoot(document.createElement('div'))
    await act(async () => root.render(createElement(Bar)))
    const before = seen.length
    for (let i = 1; i <= 500; i++) store.setState({ n: i })
    expect(frames).toHaveLength(1)
    await act(async () => frames.shift()!())
    expect(seen.slice(before)).toEqual([500])
    await act(async () => root.unmount())
    vi.unstubAllGlobals()
  })
})
