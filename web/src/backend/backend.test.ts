import { describe, expect, it, vi } from 'vitest'
import type { Bridge, BridgeEvent, Unlisten } from './bridge'
import { findBridge } from './bridge'
import { chooseBackend, MISSING_BRIDGE } from './choose'
import { commandArgs, commandName } from './commands'
import { createDesktopBackend } from './desktop'
import { detectInDesktopProgram, detectIsMac } from './env'
import { BackendError, toBackendError } from './errors'
import { DEFAULT_SETTINGS, ERROR_CODES, Op, Settings, Task } from './records'
import { invokeShell } from './shell'
import { DATA_METHODS, DESKTOP_METHODS, type Backend } from './types'

interface Call {
  command: string
  args: unknown[]
}

/** A bridge that records invocations and lets the test confirm listeners when it wants. */
function fakeBridge(answer: (command: string) => unknown = () => null) {
  const calls: Call[] = []
  const handlers = new Map<string, Set<(e: BridgeEvent) => void>>()
  const confirmations: Array<() => void> = []
  let autoConfirm = true
  const bridge: Bridge = {
    invoke(...args: unknown[]) {
      const command = args[0] as string
      calls.push({ command, args: args.slice(1) })
      const value = answer(command)
      return value instanceof Promise ? value : Promise.resolve(value)
    },
    listen(event, handler) {
      return new Promise<Unlisten>((resolve) => {
        const confirm = () => {
          let set = handlers.get(event)
          if (!set) handlers.set(event, (set = new Set()))
          set.add(handler)
          resolve(() => set.delete(handler))
        }
        if (autoConfirm) confirm()
        else confirmations.push(confirm)
      })
    },
  }
  return {
    bridge,
    calls,
    listenerCount: (event: string) => handlers.get(event)?.size ?? 0,
    emit: (event: string, payload: unknown) => {
      for (const h of [...(handlers.get(event) ?? [])]) h({ event, payload })
    },
    holdConfirmations: () => {
      autoConfirm = false
    },
    confirmAll: () => confirmations.splice(0).forEach((c) => c()),
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

const op: Op = { type: 'task.delete', id: 'abcdef123456' }

// method, arguments, command, payload sent (undefined: no payload argument at all)
const COMMAND_TABLE: Array<[keyof Backend, unknown[], string, Record<string, unknown> | undefined]> = [
  ['appInfo', [], 'app_info', undefined],
  ['dayGet', ['2026-11-16'], 'day_get', { args: { date: '2026-11-16' } }],
  ['daysSummary', ['2026-11-01', '2026-11-30'], 'days_summary', { args: { from: '2026-11-01', to: '2026-11-30' } }],
  ['tasksList', [{ kind: 'unscheduled' }], 'tasks_list', { args: { kind: 'unscheduled' } }],
  [
    'tasksList',
    [{ kind: 'range', from: '2026-11-01', to: '2026-11-14', status: 'todo' }],
    'tasks_list',
    { args: { kind: 'range', from: '2026-11-01', to: '2026-11-14', status: 'todo' } },
  ],
  ['routinesList', [], 'routines_list', { args: {} }],
  ['search', ['milk'], 'search', { args: { query: 'milk' } }],
  ['search', ['milk', 200], 'search', { args: { query: 'milk', limit: 200 } }],
  ['activityList', [], 'activity_list', { args: {} }],
  ['activityList', [{ afterChangeId: 7, limit: 500 }], 'activity_list', { args: { afterChangeId: 7, limit: 500 } }],
  ['settingsGet', [], 'settings_get', { args: {} }],
  ['settingsSet', [{ theme: 'dark' }], 'settings_set', { args: { theme: 'dark' } }],
  ['apply', [[op]], 'apply', { args: { ops: [op] } }],
  ['apply', [[op], 'user', 'Deleted "x"'], 'apply', { args: { ops: [op], actor: 'user', label: 'Deleted "x"' } }],
  ['apply', [[op], undefined, 'Moved'], 'apply', { args: { ops: [op], label: 'Moved' } }],
  ['noteSave', ['2026-11-16', '# Hi', 3], 'note_save', { args: { date: '2026-11-16', contentMd: '# Hi', expectedRev: 3 } }],
  [
    'noteSave',
    ['2026-11-16', '', 0, 'user'],
    'note_save',
    { args: { date: '2026-11-16', contentMd: '', expectedRev: 0, actor: 'user' } },
  ],
  ['undo', [], 'undo', { args: {} }],
  ['undo', [{ batchId: 'b1', actorKind: 'agent' }], 'undo', { args: { batchId: 'b1', actorKind: 'agent' } }],
  ['redo', [], 'redo', { args: {} }],
  ['redo', [{ actor: 'agent:claude-ai' }], 'redo', { args: { actor: 'agent:claude-ai' } }],
  ['backupNow', [], 'backup_now', { args: {} }],
  ['dataVersion', [], 'data_version', { args: {} }],
  ['exportJson', [], 'export_json', { args: {} }],
  ['exportMarkdown', [], 'export_markdown', { args: {} }],
  ['exportJsonToFile', [], 'export_json_to_file', {}],
  ['exportMarkdownToFolder', [], 'export_markdown_to_folder', {}],
  ['revealPath', ['/tmp/a.json'], 'reveal_path', { path: '/tmp/a.json' }],
  ['revealNotices', [], 'reveal_notices', {}],
  ['claudeStatus', [], 'claude_status', {}],
  ['claudeInstallDesktop', [], 'claude_install_desktop', {}],
  ['claudeRemoveDesktop', [], 'claude_remove_desktop', {}],
  ['updateStatus', [], 'update_status', {}],
  ['updateCheck', [], 'update_check', {}],
  ['updateInstall', [], 'update_install', {}],
  ['supportStatus', [], 'support_status', {}],
  ['supportDismiss', [], 'support_dismiss', {}],
  ['supportOpen', [], 'support_open', {}],
]

describe('desktop backend commands', () => {
  it('covers every method of the Backend', () => {
    const covered = new Set(COMMAND_TABLE.map(([m]) => m))
    expect([...covered].sort()).toEqual([...DATA_METHODS, ...DESKTOP_METHODS].sort())
    expect(DATA_METHODS.length + DESKTOP_METHODS.length).toBe(30)
  })

  it.each(COMMAND_TABLE)('%s(%j) invokes %s with %j', async (method, args, command, payload) => {
    const fake = fakeBridge()
    const backend = createDesktopBackend(fake.bridge)
    await (backend[method] as (...a: unknown[]) => Promise<unknown>)(...args)
    expect(fake.calls).toHaveLength(1)
    expect(fake.calls[0].command).toBe(command)
    if (payload === undefined) {
      expect(fake.calls[0].args).toEqual([])
    } else {
      expect(fake.calls[0].args).toHaveLength(1)
      // Exact keys: an optional member is absent, never present as undefined.
      expect(fake.calls[0].args[0]).toStrictEqual(payload)
      const sent = fake.calls[0].args[0] as { args?: Record<string, unknown> }
      if (sent.args) expect(Object.keys(sent.args)).toEqual(Object.keys(payload.args as object))
    }
  })

  it('answers exactly what the command answered, without copying or checking', async () => {
    const answer = { date: 'not even a date', extra: true }
    const fake = fakeBridge(() => answer)
    const backend = createDesktopBackend(fake.bridge)
    await expect(backend.dayGet('2026-11-16')).resolves.toBe(answer)
  })

  it('settles 200 overlapping calls each exactly once with its own answer, in any order', async () => {
    const pending: Array<{ date: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }> = []
    const bridge: Bridge = {
      invoke: (_command, payload) =>
        new Promise((resolve, reject) => {
          const date = ((payload as { args: { date: string } }).args).date
          pending.push({ date, resolve, reject })
        }),
      listen: async () => () => {},
    }
    const backend = createDesktopBackend(bridge)
    const dates = Array.from({ length: 200 }, (_, i) => `2026-01-${String((i % 28) + 1).padStart(2, '0')}#${i}`)
    const settled = dates.map((date) =>
      backend.dayGet(date).then(
        (v) => ({ ok: true, v }),
        (e: BackendError) => ({ ok: false, v: e.code }),
      ),
    )
    // Answer from the back, every third one failing.
    pending
      .map((p, i) => ({ p, i }))
      .reverse()
      .forEach(({ p, i }) => (i % 3 === 0 ? p.reject({ code: 'db', message: p.date }) : p.resolve({ date: p.date })))
    const results = await Promise.all(settled)
    results.forEach((r, i) => {
      if (i % 3 === 0) expect(r).toEqual({ ok: false, v: 'db' })
      else expect(r).toEqual({ ok: true, v: { date: dates[i] } })
    })
  })

  it('names commands in snake case', () => {
    expect(commandName('dayGet')).toBe('day_get')
    expect(commandName('exportMarkdownToFolder')).toBe('export_markdown_to_folder')
    expect(commandName('search')).toBe('search')
  })

  it('builds the same argument records for the mock', () => {
    expect(commandArgs('apply', [op])).toStrictEqual({ ops: [op] })
    expect(commandArgs('search', 'a', undefined)).toStrictEqual({ query: 'a' })
    expect(commandArgs('activityList', undefined)).toStrictEqual({})
    const filter = { kind: 'overdue' } as const
    expect(commandArgs('tasksList', filter)).toBe(filter)
  })

  it('invokes the three shell commands directly, and fails them without a bridge', async () => {
    const fake = fakeBridge()
    await invokeShell('open_link', { url: 'https://example.org' }, fake.bridge)
    await invokeShell('app_relaunch', undefined, fake.bridge)
    expect(fake.calls).toEqual([
      { command: 'open_link', args: [{ url: 'https://example.org' }] },
      { command: 'app_relaunch', args: [{}] },
    ])
    await expect(invokeShell('titlebar_double_click', {}, null)).rejects.toMatchObject({ code: 'ipc' })
  })
})

describe('error mapping', () => {
  const plainError = new Error('boom')
  const ERRORS: Array<[string, unknown, string, string]> = [
    ['an error record', { code: 'not_found', message: 'no task abc' }, 'not_found', 'no task abc'],
    ['a record with extra members', { code: 'io', message: 'disk full', detail: 1 }, 'io', 'disk full'],
    ['a desktop-only code', { code: 'claude_not_installed', message: 'x' }, 'claude_not_installed', 'x'],
    ['an empty code', { code: '', message: '' }, '', ''],
    ['a bare text', 'Command frobnicate not found', 'ipc', 'Command frobnicate not found'],
    ['a record whose code is not text', { code: 404, message: 'gone' }, 'ipc', '[object Object]'],
    ['a record without message', { code: 'io' }, 'ipc', '[object Object]'],
    ['null', null, 'ipc', 'null'],
    ['undefined', undefined, 'ipc', 'undefined'],
    ['a number', 42, 'ipc', '42'],
    ['an Error', plainError, 'ipc', 'boom'],
  ]

  it.each(ERRORS)('%s', async (_name, rejection, code, message) => {
    const fake = fakeBridge(() => Promise.reject(rejection))
    const backend = createDesktopBackend(fake.bridge)
    for (const call of [() => backend.dayGet('2026-11-16'), () => backend.claudeInstallDesktop()]) {
      const err = await call().then(
        () => null,
        (e: unknown) => e,
      )
      expect(err).toBeInstanceOf(BackendError)
      const be = err as BackendError
      expect(be.name).toBe('BackendError')
      expect(be.code).toBe(code)
      expect(be.message).toBe(message)
      expect(JSON.parse(JSON.stringify(be))).toStrictEqual({ code, message })
    }
  })

  it('keeps an existing BackendError as it is', () => {
    const e = new BackendError('db', 'busy')
    expect(toBackendError(e)).toBe(e)
  })

  it('serialises to exactly {code, message}', () => {
    expect(JSON.stringify(new BackendError('not_found', 'gone'))).toBe('{"code":"not_found","message":"gone"}')
  })
})

describe('events', () => {
  it('unsubscribing before the listener is confirmed leaves no listener', async () => {
    const fake = fakeBridge()
    fake.holdConfirmations()
    const backend = createDesktopBackend(fake.bridge)
    const cb = vi.fn()
    const off = backend.onExternalChange(cb)
    off()
    off() // twice does no harm
    fake.confirmAll()
    await flush()
    expect(fake.listenerCount('db-changed')).toBe(0)
    fake.emit('db-changed', 5)
    expect(cb).not.toHaveBeenCalled()
  })

  it('delivers db-changed without an argument until unsubscribed', async () => {
    const fake = fakeBridge()
    const backend = createDesktopBackend(fake.bridge)
    const cb = vi.fn()
    const off = backend.onExternalChange(cb)
    await flush()
    fake.emit('db-changed', 12)
    expect(cb).toHaveBeenCalledTimes(1)
    expect(cb.mock.calls[0]).toEqual([])
    off()
    expect(fake.listenerCount('db-changed')).toBe(0)
    fake.emit('db-changed', 13)
    expect(cb).toHaveBeenCalledTimes(1)
  })

  it('drops events that arrive after unsubscribing but before the listener is removed', async () => {
    const fake = fakeBridge()
    fake.holdConfirmations()
    const backend = createDesktopBackend(fake.bridge)
    const cb = vi.fn()
    const off = backend.onUpdateProgress(cb)
    fake.confirmAll()
    await flush()
    fake.emit('update-progress', { done: 1, total: 10 })
    off()
    fake.emit('update-progress', { done: 2, total: 10 })
    expect(cb.mock.calls).toEqual([[{ done: 1, total: 10 }]])
  })

  it('drops an update-progress event without payload', async () => {
    const fake = fakeBridge()
    const backend = createDesktopBackend(fake.bridge)
    const cb = vi.fn()
    backend.onUpdateProgress(cb)
    await flush()
    fake.emit('update-progress', null)
    fake.emit('update-progress', undefined)
    fake.emit('update-progress', { done: 0, total: null })
    expect(cb.mock.calls).toEqual([[{ done: 0, total: null }]])
  })

  it('survives a bridge that refuses to listen', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const bridge: Bridge = { invoke: async () => null, listen: () => Promise.reject('no events') }
    const off = createDesktopBackend(bridge).onExternalChange(() => {})
    await flush()
    expect(() => off()).not.toThrow()
    expect(warn).toHaveBeenCalled()
    warn.mockRestore()
  })
})

describe('choosing the backend', () => {
  const mock = {} as Backend

  it('uses the bridge when there is one and never loads the mock', async () => {
    const loadMock = vi.fn(async () => mock)
    const choice = await chooseBackend({ bridge: fakeBridge().bridge, inDesktopProgram: true, loadMock })
    expect(choice.kind).toBe('desktop')
    expect(loadMock).not.toHaveBeenCalled()
  })

  it('inside the desktop program without a bridge: fails every call, never the mock', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const loadMock = vi.fn(async () => mock)
    const choice = await chooseBackend({ bridge: null, inDesktopProgram: true, loadMock })
    expect(loadMock).not.toHaveBeenCalled()
    expect(choice.kind).toBe('unavailable')
    expect(choice.problem).toBe(MISSING_BRIDGE)
    await expect(choice.backend.apply([op])).rejects.toMatchObject({ code: 'ipc', message: MISSING_BRIDGE })
    expect(() => choice.backend.onExternalChange(() => {})()).not.toThrow()
    error.mockRestore()
  })

  it('in a plain browser: the mock', async () => {
    const choice = await chooseBackend({ bridge: null, inDesktopProgram: false, loadMock: async () => mock })
    expect(choice).toEqual({ backend: mock, kind: 'mock', problem: null })
  })

  it('a mock that fails to load leaves an unavailable backend', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const choice = await chooseBackend({
      bridge: null,
      inDesktopProgram: false,
      loadMock: () => Promise.reject(new Error('chunk failed')),
    })
    expect(choice.kind).toBe('unavailable')
    await expect(choice.backend.dayGet('2026-11-16')).rejects.toBeInstanceOf(BackendError)
    error.mockRestore()
  })

  it('detects the bridge global and the desktop program', () => {
    const bridge = fakeBridge().bridge
    expect(findBridge({ __QY_IPC__: bridge })).toBe(bridge)
    expect(findBridge({ __QY_IPC__: { invoke: 1 } })).toBeNull()
    expect(findBridge({})).toBeNull()
    expect(findBridge(undefined)).toBeNull()
    expect(detectInDesktopProgram({ __QY_IPC__: {} }, { protocol: 'http:' })).toBe(true)
    expect(detectInDesktopProgram({}, { protocol: 'quillary:' })).toBe(true)
    expect(detectInDesktopProgram({}, { protocol: 'http:' })).toBe(false)
  })

  it('detects Apple platforms from the platform text, else the user agent', () => {
    expect(detectIsMac({ platform: 'MacIntel' })).toBe(true)
    expect(detectIsMac({ platform: '', userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0)' })).toBe(true)
    expect(detectIsMac({ platform: 'Linux x86_64', userAgent: 'Mac' })).toBe(false)
    expect(detectIsMac(undefined)).toBe(false)
  })
})

describe('records', () => {
  const task: Task = {
    id: 'abcdef123456',
    title: 'Write report',
    note: '',
    status: 'todo',
    scheduledDate: '2026-11-16',
    startTime: '09:00',
    endTime: null,
    source: 'manual',
    sourceRef: null,
    sortOrder: 0,
    createdAt: '2026-11-16 08:00:00',
    updatedAt: '2026-11-16 08:00:00',
    completedAt: null,
    deletedAt: null,
    createdBy: 'user',
    updatedBy: 'user',
  }

  it('accepts the core shapes and refuses bad text formats', () => {
    expect(Task.safeParse(task).success).toBe(true)
    expect(Task.safeParse({ ...task, scheduledDate: '2026-1-16' }).success).toBe(false)
    expect(Task.safeParse({ ...task, startTime: '9:00' }).success).toBe(false)
    expect(Task.safeParse({ ...task, status: 'open' }).success).toBe(false)
    expect(Settings.parse(DEFAULT_SETTINGS)).toEqual(DEFAULT_SETTINGS)
    expect(Settings.safeParse({ ...DEFAULT_SETTINGS, weekStart: 2 }).success).toBe(false)
  })

  it('distinguishes operations by type', () => {
    expect(Op.safeParse({ type: 'note.write', date: '2026-11-16', mode: 'append', markdown: 'x' }).success).toBe(true)
    expect(Op.safeParse({ type: 'note.write', date: '2026-11-16', mode: 'prepend', markdown: 'x' }).success).toBe(false)
    expect(Op.safeParse({ type: 'task.move', id: 'x' }).success).toBe(false)
  })

  it('knows the 21 core error codes in order', () => {
    expect(ERROR_CODES).toHaveLength(21)
    expect(ERROR_CODES[0]).toBe('not_found')
    expect(ERROR_CODES[20]).toBe('not_implemented')
  })
})
