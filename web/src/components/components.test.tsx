import { useRef, useState } from 'react'
import { motion } from 'motion/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createModuleLoader } from './moduleLoader'
import { INSTANT_WITHIN_MS, PageSwitch, initialSwitch, nextSwitch, useSwitchInstant } from './PageSwitch'
import { SegmentedControl, segmentTarget } from './SegmentedControl'
import { startCountdown } from './toastCountdown'
import { ModalFrame } from './ModalFrame'
import { act, press, render } from './testRender'
import { ToastView } from './ToastView'
import { createToastStore } from '../stores'

describe('module loader', () => {
  it('shares one load, logs a failure, and tries again on the next load', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const load = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValueOnce({ View: 'settings view' })
    const loader = createModuleLoader('settings', load)
    const a = loader.load()
    const b = loader.load()
    expect(a).toBe(b)
    await expect(a).rejects.toThrow('offline')
    expect(error).toHaveBeenCalledWith('[settings] loading the module failed', expect.any(Error))
    expect(loader.peek()).toBeUndefined()
    await expect(loader.load()).resolves.toEqual({ View: 'settings view' })
    await loader.load()
    expect(load).toHaveBeenCalledTimes(2)
    expect(loader.peek()).toEqual({ View: 'settings view' })
    error.mockRestore()
  })

  it('re-renders users of use() once the module arrives', async () => {
    let resolve!: (m: { name: string }) => void
    const loader = createModuleLoader('connect', () => new Promise<{ name: string }>((r) => (resolve = r)))
    function User() {
      return <span>{loader.use()?.name ?? 'nothing'}</span>
    }
    const view = render(<User />)
    expect(view.container.textContent).toBe('nothing')
    const pending = loader.load()
    await act(async () => {
      await Promise.resolve()
      resolve({ name: 'dialog' })
      await pending
    })
    expect(view.container.textContent).toBe('dialog')
    view.unmount()
  })
})

describe('page switch', () => {
  it.each([
    // gap since the previous switch (ms), reduced motion, instant, generation
    [1000, false, false, 0],
    [INSTANT_WITHIN_MS, false, false, 0],
    [INSTANT_WITHIN_MS - 1, false, true, 1],
    [40, false, true, 1],
    [1000, true, true, 1],
  ])('a switch %i ms after the last one (reduced %s) is instant: %s', (gap, reduced, instant, generation) => {
    const first = nextSwitch(initialSwitch('a', false, false), 'b', 10_000, false)
    expect(first).toMatchObject({ key: 'b', instant: false, generation: 0 })
    expect(nextSwitch(first, 'c', 10_000 + gap, reduced)).toMatchObject({ key: 'c', instant, generation })
  })

  it('starts instant under reduced motion or inside an instant switch, and ignores an unchanged key', () => {
    expect(initialSwitch('a', true, false).instant).toBe(true)
    expect(initialSwitch('a', false, true).instant).toBe(true)
    const s = initialSwitch('a', false, false)
    expect(nextSwitch(s, 'a', 5, false)).toBe(s)
  })

  it('tells its pages whether it is switching instantly; a held key drops the old page at once', () => {
    let t = 1000
    const now = vi.spyOn(performance, 'now').mockImplementation(() => t)
    function Probe({ id }: { id: string }) {
      return <p data-id={id}>{useSwitchInstant() ? 'instant' : 'animated'}</p>
    }
    const view = render(
      <PageSwitch switchKey="a">
        <Probe id="a" />
      </PageSwitch>,
    )
    t = 1300
    view.rerender(
      <PageSwitch switchKey="b">
        <Probe id="b" />
      </PageSwitch>,
    )
    expect(view.container.querySelector('[data-id="b"]')?.textContent).toBe('animated')
    t = 1340
    view.rerender(
      <PageSwitch switchKey="c">
        <Probe id="c" />
      </PageSwitch>,
    )
    expect(view.container.querySelector('[data-id="c"]')?.textContent).toBe('instant')
    expect(view.container.querySelectorAll('[data-page]')).toHaveLength(1)
    view.unmount()
    now.mockRestore()
  })

  describe('leaving pages', () => {
    // The engine's own animations, held until a test finishes them.
    let animations: { element: Element; keyframes: Keyframe[]; options: KeyframeAnimationOptions; finish: () => void; cancelled: boolean }[]
    let t: number
    beforeEach(() => {
      animations = []
      t = 1000
      vi.spyOn(performance, 'now').mockImplementation(() => t)
      HTMLElement.prototype.animate = function (this: Element, keyframes: Keyframe[], options: KeyframeAnimationOptions) {
        let finish!: () => void
        const finished = new Promise<void>((resolve) => (finish = resolve))
        const record = { element: this, keyframes, options, finish, cancelled: false }
        animations.push(record)
        return { finished, cancel: () => (record.cancelled = true) } as unknown as Animation
      } as never
    })
    afterEach(() => {
      vi.restoreAllMocks()
      delete (HTMLElement.prototype as { animate?: unknown }).animate
    })
    const page = (key: string) => (
      <PageSwitch switchKey={key}>
        <motion.p data-id={key} initial={{ opacity: 0 }} animate={{ opacity: 1 }} />
      </PageSwitch>
    )
    const pages = (view: ReturnType<typeof render>) =>
      [...view.container.querySelectorAll('[data-page]')].map((p) => `${p.getAttribute('data-page')}${p.hasAttribute('data-leaving') ? ' leaving' : ''}`)

    it('an unhurried switch fades the old page out with one animation of its opacity and transform, then removes it', async () => {
      const view = render(page('a'))
      // The first page is there without its entrance.
      expect((view.container.querySelector('[data-id="a"]') as HTMLElement).style.opacity).toBe('1')
      t = 1300
      view.rerender(page('b'))
      expect(pages(view)).toEqual(['a leaving', 'b'])
      expect((view.container.querySelector('[data-id="b"]') as HTMLElement).style.opacity).toBe('0')
      expect(animations).toHaveLength(1)
      const [leave] = animations
      expect(leave.element.getAttribute('data-page')).toBe('a')
      expect(leave.keyframes).toEqual([
        { opacity: 1, transform: 'translateY(0px)' },
        { opacity: 0, transform: 'translateY(-4px)' },
      ])
      expect(leave.options).toEqual({ duration: 200, easing: 'cubic-bezier(0, 0, 0.58, 1)', fill: 'forwards' })
      // Presses go through the leaving page to the new one.
      expect((leave.element as HTMLElement).style.pointerEvents).toBe('none')
      expect((view.container.querySelector('[data-page="b"]') as HTMLElement).style.pointerEvents).toBe('')
      await act(async () => leave.finish())
      expect(pages(view)).toEqual(['b'])
      view.unmount()
    })

    it.each([
      // switches after the first ([ms after the last, key]), pages then
      ['a switch while a page still leaves drops that page', [[300, 'b'], [200, 'c']], ['b leaving', 'c']],
      ['a held key drops every page', [[300, 'b'], [40, 'c']], ['c']],
      ['a page that comes back while it leaves is shown again, the other one leaving', [[300, 'b'], [200, 'a']], ['b leaving', 'a']],
    ] as const)('%s', (_, switches, expected) => {
      const view = render(page('a'))
      const first = view.container.querySelector('[data-page="a"]')
      for (const [gap, key] of switches) {
        t += gap
        view.rerender(page(key))
      }
      expect(pages(view)).toEqual(expected)
      // Only the page leaving now has a running leave.
      expect(animations.filter((a) => !a.cancelled).map((a) => a.element.getAttribute('data-page'))).toEqual(expected.length > 1 ? ['b'] : [])
      if ((expected as readonly string[]).includes('a')) {
        expect(view.container.querySelector('[data-page="a"]')).toBe(first)
        // Back on screen, it takes presses again.
        expect((first as HTMLElement).style.pointerEvents).toBe('')
      }
      view.unmount()
    })
  })
})

describe('segmented control', () => {
  it.each([
    ['ArrowLeft', 0, 2],
    ['ArrowUp', 1, 0],
    ['ArrowRight', 2, 0],
    ['ArrowDown', 0, 1],
    ['Home', 2, 0],
    ['End', 0, 2],
    ['Enter', 1, undefined],
  ])('%s from option %i goes to %s', (key, from, to) => {
    expect(segmentTarget(key, from, 3)).toBe(to)
  })

  it('Left on the first option selects the last and reports it; only the checked option is tabbable', () => {
    const onChange = vi.fn()
    const options = [
      { value: 'system', label: 'Auto' },
      { value: 'light', label: 'Light' },
      { value: 'dark', label: 'Dark' },
    ]
    const view = render(<SegmentedControl value="system" options={options} onChange={onChange} label="Theme" />)
    const radios = [...view.container.querySelectorAll<HTMLButtonElement>('[role="radio"]')]
    expect(radios.map((r) => r.tabIndex)).toEqual([0, -1, -1])
    expect(radios.every((r) => r.tagName === 'BUTTON')).toBe(true)
    radios[0].focus()
    const e = press(radios[0], 'ArrowLeft')
    expect(e.defaultPrevented).toBe(true)
    expect(onChange).toHaveBeenCalledWith('dark')
    expect(document.activeElement).toBe(radios[2])
    act(() => radios[0].click())
    expect(onChange).toHaveBeenCalledTimes(1) // already the value: no change
    view.unmount()
  })
})

describe('dialog keys', () => {
  const onRadio = vi.fn()
  function Dialog({ onPrimary, onClose }: { onPrimary(): void; onClose(): void }) {
    const [open] = useState(true)
    const primary = useRef<HTMLButtonElement>(null)
    return (
      <ModalFrame open={open} onClose={onClose} labelledBy="t" primary={primary}>
        <h2 id="t">Title</h2>
        <input aria-label="name" />
        <button type="button" role="radio" aria-checked="false" onClick={onRadio}>
          Off
        </button>
        <button ref={primary} type="button" onClick={onPrimary} data-primary="">
          OK
        </button>
      </ModalFrame>
    )
  }

  it('wraps Tab, leaves Enter in a text field to the field, and closes on Escape and scrim presses', () => {
    const onPrimary = vi.fn()
    const onClose = vi.fn()
    const view = render(<Dialog onPrimary={onPrimary} onClose={onClose} />)
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!
    const input = dialog.querySelector('input')!
    const [radio, ok] = dialog.querySelectorAll('button')
    ok.focus()
    press(ok, 'Tab')
    expect(document.activeElement).toBe(input)
    press(input, 'Tab', { shiftKey: true })
    expect(document.activeElement).toBe(ok)
    // Enter on a radio option presses the dialog's own button, not the option.
    radio.focus()
    press(radio, 'Enter')
    expect(onRadio).not.toHaveBeenCalled()
    expect(onPrimary).toHaveBeenCalledTimes(1)
    onPrimary.mockClear()
    input.focus()
    const inField = press(input, 'Enter')
    expect(inField.defaultPrevented).toBe(false)
    expect(onPrimary).not.toHaveBeenCalled()
    ok.focus()
    press(ok, 'Enter')
    expect(onPrimary).toHaveBeenCalledTimes(1)
    // Keys never reach the page's listener on the window while the dialog is open.
    const page = vi.fn()
    window.addEventListener('keydown', page)
    press(ok, 'k', { ctrlKey: true })
    expect(page).not.toHaveBeenCalled()
    window.removeEventListener('keydown', page)
    press(ok, 'Escape')
    expect(onClose).toHaveBeenCalledTimes(1)
    act(() => {
      document.querySelector('.qy-scrim')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    })
    expect(onClose).toHaveBeenCalledTimes(2)
    view.unmount()
  })
})

describe('toast countdown', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('pauses while hovered and resumes with the time that was left', () => {
    const end = vi.fn()
    const c = startCountdown(5000, end, { now: () => Date.now(), set: setTimeout, clear: (h) => clearTimeout(h as number) })
    vi.advanceTimersByTime(2000)
    c.pause()
    vi.advanceTimersByTime(10_000)
    expect(end).not.toHaveBeenCalled()
    c.resume()
    vi.advanceTimersByTime(2999)
    expect(end).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(end).toHaveBeenCalledTimes(1)
  })

  it('keeps a hovered toast for ten seconds, then lets it go about 5 s after the pointer leaves', () => {
    const store = createToastStore()
    const view = render(<ToastView store={store} />)
    act(() => void store.getState().show({ message: 'Added to Tomorrow', actions: [{ label: 'Go', run: () => {} }, { label: 'Undo', run: () => {} }] }))
    const pill = document.querySelector('.qy-toast')!
    expect(pill.querySelectorAll('button')).toHaveLength(2)
    act(() => void vi.advanceTimersByTime(100))
    act(() => void pill.dispatchEvent(new PointerEvent('pointerover', { bubbles: true })))
    act(() => void vi.advanceTimersByTime(10_000))
    expect(store.getState().current).not.toBeNull()
    act(() => void pill.dispatchEvent(new PointerEvent('pointerout', { bubbles: true })))
    act(() => void vi.advanceTimersByTime(4800))
    expect(store.getState().current).not.toBeNull()
    act(() => void vi.advanceTimersByTime(200))
    expect(store.getState().current).toBeNull()
    view.unmount()
  })

  it('dismisses only its own toast: a newer one gets its own countdown', () => {
    const store = createToastStore()
    const view = render(<ToastView store={store} />)
    act(() => void store.getState().show({ message: 'one', duration: 1000 }))
    act(() => void vi.advanceTimersByTime(900))
    act(() => void store.getState().show({ message: 'two' }))
    act(() => void vi.advanceTimersByTime(200))
    expect(store.getState().current?.message).toBe('two')
    act(() => void vi.advanceTimersByTime(4800))
    expect(store.getState().current).toBeNull()
    view.unmount()
  })
})
