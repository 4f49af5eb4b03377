import { act, createElement, StrictMode, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { describe, expect, it, vi } from 'vitest'
import { ACTION_NAMES, isActionName } from './names'
import { createActionRegistry, useAction, type ActionRegistry } from './registry'
import type { ActionSource } from './names'

;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

function clocked() {
  let now = 1000
  const registry = createActionRegistry(() => now)
  return { registry, advance: (ms: number) => (now += ms) }
}

describe('action names', () => {
  it('are the 31 distinct names', () => {
    expect(ACTION_NAMES).toHaveLength(31)
    expect(new Set(ACTION_NAMES).size).toBe(31)
    expect(isActionName('app.quit')).toBe(true)
    expect(isActionName('app.exit')).toBe(false)
  })
})

describe('registerAction', () => {
  it('replaces an earlier handler, and an older unregister leaves the newer one in place', () => {
    const { registry } = clocked()
    const older = vi.fn()
    const newer = vi.fn()
    const removeOlder = registry.registerAction('task.new', older)
    const removeNewer = registry.registerAction('task.new', newer)
    removeOlder()
    expect(registry.hasAction('task.new')).toBe(true)
    registry.runAction('task.new')
    expect(older).not.toHaveBeenCalled()
    expect(newer).toHaveBeenCalledTimes(1)
    removeNewer()
    expect(registry.hasAction('task.new')).toBe(false)
    expect(registry.runAction('task.new')).toBe(false)
  })

  it('tells subscribers about every change of the registered set', () => {
    const { registry } = clocked()
    const listener = vi.fn()
    const stop = registry.subscribe(listener)
    const remove = registry.registerAction('nav.today', () => {})
    remove()
    remove() // a second call changes nothing
    stop()
    registry.registerAction('nav.today', () => {})
    expect(listener).toHaveBeenCalledTimes(2)
  })
})

describe('runAction', () => {
  type Step = [name: 'task.new' | 'app.quit', source: ActionSource, afterMs: number]
  // Each case: runs in order with the time since the previous run; the answers and how many
  // handler calls happened.
  const cases: Array<{ what: string; blocked?: boolean; steps: Step[]; answers: boolean[]; calls: Record<string, number> }> = [
    { what: 'a ui run', steps: [['task.new', 'ui', 0]], answers: [true], calls: { 'task.new': 1 } },
    {
      what: 'key then menu within 100 ms runs once',
      steps: [['task.new', 'key', 0], ['task.new', 'menu', 99]],
      answers: [true, true],
      calls: { 'task.new': 1 },
    },
    {
      what: 'menu then key within 100 ms runs once',
      steps: [['task.new', 'menu', 0], ['task.new', 'key', 50]],
      answers: [true, true],
      calls: { 'task.new': 1 },
    },
    {
      what: 'key then menu after 100 ms runs twice',
      steps: [['task.new', 'key', 0], ['task.new', 'menu', 100]],
      answers: [true, true],
      calls: { 'task.new': 2 },
    },
    {
      what: 'auto-repeated keys all run',
      steps: [['task.new', 'key', 0], ['task.new', 'key', 30], ['task.new', 'key', 30]],
      answers: [true, true, true],
      calls: { 'task.new': 3 },
    },
    {
      what: 'ui runs are never taken for duplicates',
      steps: [['task.new', 'key', 0], ['task.new', 'ui', 10], ['task.new', 'menu', 10]],
      answers: [true, true, true],
      calls: { 'task.new': 3 },
    },
    {
      what: 'another name is no duplicate',
      steps: [['task.new', 'key', 0], ['app.quit', 'menu', 10]],
      answers: [true, true],
      calls: { 'task.new': 1, 'app.quit': 1 },
    },
    {
      what: 'blocked: key and menu runs are consumed but do nothing',
      blocked: true,
      steps: [['task.new', 'key', 0], ['task.new', 'menu', 500]],
      answers: [true, true],
      calls: { 'task.new': 0 },
    },
    {
      what: 'blocked: quit and ui runs still run',
      blocked: true,
      steps: [['app.quit', 'menu', 0], ['task.new', 'ui', 500]],
      answers: [true, true],
      calls: { 'task.new': 1, 'app.quit': 1 },
    },
  ]

  it.each(cases)('$what', ({ blocked, steps, answers, calls }) => {
    const { registry, advance } = clocked()
    const handlers = { 'task.new': vi.fn(), 'app.quit': vi.fn() }
    registry.registerAction('task.new', handlers['task.new'])
    registry.registerAction('app.quit', handlers['app.quit'])
    registry.setActionsBlocked(!!blocked)
    const got = steps.map(([name, source, after]) => {
      advance(after)
      return registry.runAction(name, source)
    })
    expect(got).toEqual(answers)
    for (const [name, count] of Object.entries(calls)) {
      expect(handlers[name as keyof typeof handlers]).toHaveBeenCalledTimes(count)
    }
  })

  it('a blocked run does not count as the last run', () => {
    const { registry, advance } = clocked()
    const handler = vi.fn()
    registry.registerAction('task.new', handler)
    registry.runAction('task.new', 'key')
    registry.setActionsBlocked(true)
    advance(200)
    registry.runAction('task.new', 'key')
    registry.setActionsBlocked(false)
    advance(10)
    // 210 ms after the last real run: the menu run is no duplicate.
    registry.runAction('task.new', 'menu')
    expect(handler).toHaveBeenCalledTimes(2)
    expect(registry.lastRun()).toMatchObject({ name: 'task.new', source: 'menu' })
  })
})

describe('handler failures', () => {
  it('a failing handler is logged and the run still counts', async () => {
    const { registry } = clocked()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    registry.registerAction('data.backup', () => {
      throw new Error('boom')
    })
    registry.registerAction('data.exportJson', () => Promise.reject(new Error('later')))
    expect(registry.runAction('data.backup', 'key')).toBe(true)
    expect(registry.runAction('data.exportJson')).toBe(true)
    await new Promise((r) => setTimeout(r, 0))
    expect(error.mock.calls.map((c) => c[0])).toEqual(['[actions] data.backup failed', '[actions] data.exportJson failed'])
    error.mockRestore()
  })
})

describe('useAction', () => {
  it('under StrictMode registers once, runs the newest handler and is gone after unmount', async () => {
    const registry: ActionRegistry = createActionRegistry()
    const seen: number[] = []
    let bump = () => {}
    function Owner() {
      const [n, setN] = useState(1)
      bump = () => setN((v) => v + 1)
      useAction('palette.toggle', () => seen.push(n), true, registry)
      return null
    }
    const host = document.createElement('div')
    const root = createRoot(host)
    await act(async () => root.render(createElement(StrictMode, null, createElement(Owner))))
    registry.runAction('palette.toggle')
    await act(async () => bump())
    registry.runAction('palette.toggle')
    expect(seen).toEqual([1, 2])
    await act(async () => root.unmount())
    expect(registry.hasAction('palette.toggle')).toBe(false)
  })
})
