import { describe, expect, it, vi } from 'vitest'
import { MIRROR_DEFAULTS, readSettingsMirror, SETTINGS_MIRROR_KEY, writeSettingsMirror } from './mirror'
import { createReducedMotion, entrance, REDUCED_MOTION_ATTR } from './motion'

function memoryStorage(initial?: string): Storage {
  const map = new Map<string, string>()
  if (initial !== undefined) map.set(SETTINGS_MIRROR_KEY, initial)
  return {
    get length() {
      return map.size
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, String(v)),
  }
}

const refusing: Storage = {
  length: 0,
  clear() {},
  key: () => null,
  removeItem() {},
  getItem() {
    throw new DOMException('denied', 'SecurityError')
  },
  setItem() {
    throw new DOMException('full', 'QuotaExceededError')
  },
}

describe('settings mirror', () => {
  const defaults = { ...MIRROR_DEFAULTS, legacy: false }
  it.each([
    ['nothing stored', undefined, defaults],
    ['invalid JSON', '{theme:', defaults],
    ['JSON null', 'null', defaults],
    ['an array', '["dark"]', defaults],
    ['a text', '"dark"', defaults],
    ['theme only (older version)', '{"theme":"dark"}', { ...MIRROR_DEFAULTS, theme: 'dark', legacy: true }],
    [
      'everything valid',
      '{"theme":"light","locale":"zh-Hans","weekStart":7,"reducedMotion":"on"}',
      { theme: 'light', locale: 'zh-Hans', weekStart: 7, reducedMotion: 'on', legacy: false },
    ],
    [
      'invalid members',
      '{"theme":"blue","locale":"fr","weekStart":"7","reducedMotion":true}',
      { ...MIRROR_DEFAULTS, legacy: false },
    ],
    ['locale null still counts as present', '{"locale":null,"weekStart":7}', { ...MIRROR_DEFAULTS, weekStart: 7, legacy: false }],
    ['weekStart 1', '{"locale":"en","weekStart":1,"reducedMotion":"off"}', { ...MIRROR_DEFAULTS, locale: 'en', reducedMotion: 'off', legacy: false }],
  ])('reads %s', (_name, stored, expected) => {
    expect(readSettingsMirror(memoryStorage(stored))).toEqual(expected)
  })

  it('falls back to the defaults without usable storage', () => {
    expect(readSettingsMirror(undefined)).toEqual(defaults)
    expect(readSettingsMirror(refusing)).toEqual(defaults)
  })

  it('writes the four preferences in order and survives a refusing storage', () => {
    const storage = memoryStorage()
    writeSettingsMirror(
      { reducedMotion: 'off', weekStart: 7, locale: 'en', theme: 'dark', ...{ extra: 1 } } as never,
      storage,
    )
    expect(storage.getItem(SETTINGS_MIRROR_KEY)).toBe('{"theme":"dark","locale":"en","weekStart":7,"reducedMotion":"off"}')
    expect(readSettingsMirror(storage)).toMatchObject({ theme: 'dark', weekStart: 7, legacy: false })
    expect(() => writeSettingsMirror(MIRROR_DEFAULTS, refusing)).not.toThrow()
    expect(() => writeSettingsMirror(MIRROR_DEFAULTS, undefined)).not.toThrow()
  })
})

describe('reduced motion', () => {
  function fakeMedia(matches: boolean) {
    const listeners: Array<() => void> = []
    return {
      matches,
      addEventListener: (_: 'change', l: () => void) => listeners.push(l),
      change(next: boolean) {
        this.matches = next
        listeners.forEach((l) => l())
      },
    }
  }

  it('follows the system until overridden, and marks the root element', () => {
    const root = document.createElement('html')
    const media = fakeMedia(true)
    const rm = createReducedMotion({ root, media })
    expect(rm.isReduced()).toBe(true)
    expect(root.hasAttribute(REDUCED_MOTION_ATTR)).toBe(true)

    const listener = vi.fn()
    rm.subscribe(listener)
    rm.setOverride(false)
    expect(root.hasAttribute(REDUCED_MOTION_ATTR)).toBe(false)
    expect(listener).toHaveBeenCalledTimes(1)
    media.change(false) // overridden: no change
    media.change(true)
    expect(listener).toHaveBeenCalledTimes(1)
    rm.setOverride(null)
    expect(rm.isReduced()).toBe(true)
    expect(listener).toHaveBeenCalledTimes(2)
    media.change(false)
    expect(rm.isReduced()).toBe(false)
    expect(root.hasAttribute(REDUCED_MOTION_ATTR)).toBe(false)
    expect(listener).toHaveBeenCalledTimes(3)
  })

  it('is off without media queries, and on by override', () => {
    const root = document.createElement('html')
    const rm = createReducedMotion({ root })
    expect(rm.isReduced()).toBe(false)
    rm.setOverride(true)
    expect(root.getAttribute(REDUCED_MOTION_ATTR)).toBe('')
  })
})

describe('entrance', () => {
  it.each([
    ['default', 3, 0.3, 0, 0.15],
    ['quick', 0, 0.2, 4, 0],
    ['page', 1, 0.4, 0, 0.05],
    ['rise', 2, 0.3, 8, 0.1],
  ] as const)('%s at index %i runs %f s from offset %i after %f s', (variant, index, duration, y, delay) => {
    const e = entrance({ variant, index })
    expect(e.initial).toEqual({ opacity: 0, filter: 'blur(6px)', y })
    expect(e.transition).toEqual({ duration, ease: [0, 0, 0.58, 1], delay })
    expect(e.animate).toEqual({ opacity: 1, filter: 'blur(0px)', y: 0, transitionEnd: { filter: 'none' } })
  })

  it('starts at the target and takes no time with reduced motion', () => {
    const e = entrance({ index: 3, reduced: true })
    expect(e.initial).toBe(false)
    expect(e.transition.duration).toBe(0)
  })
})
