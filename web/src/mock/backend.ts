// The in-browser Backend: the mock core behind the Backend interface, with persistence in local
// storage and simulations of the desktop program's own facilities.
import { BackendError, commandArgs } from '../backend'
import type { Backend, ClaudeStatus, DataMethod, UpdateProgress } from '../backend'
import { CoreFailure, MockCore, VERSION, type Clock } from './core'
import { buildFixture, FIXTURES, type FixtureName } from './fixtures'
import { emptyState, type MockState } from './records'
import { dateOfDayNumber, dayNumber, todayOf } from '../calendar'
import { createCallHooks, hookMethods, type CallHooks } from './hooks'

export const STORAGE_KEY = 'quillary:mock:v1'
const UPDATE_DELAY_MS = 700
export const UPDATE_TOTAL = 18_400_000
const AGENT_ACTOR = 'agent:claude-ai'
const SAMPLE_DB = '/home/sample/.local/share/com.vorn.quillary/quillary.db'

type UpdaterMode = 'off' | 'current' | 'available' | 'checkFail' | 'downloadFail'
type SupportMode = 'off' | 'on' | 'due'
export type AgentKind = 'add' | 'update' | 'move' | 'delete' | 'note' | 'mixed'
/** One batch of operations of the assistant's own choosing (a test's). */
export type AgentOps = readonly Record<string, unknown>[]

interface MockOptions {
  /** The page's address parameters (fixture, updater, support). */
  params?: URLSearchParams
  /** Local storage, or null where it does not work. */
  storage?: Storage | null
  clock?: Clock
  /** Timer used by the simulations (tests pass fake ones). */
  sleep?: (ms: number) => Promise<void>
  /** Starts a file download in the browser; answers nothing. */
  download?: (name: string, type: string, text: string) => void
}

interface MockBackend extends Backend {
  readonly core: MockCore
  readonly family: { firstSeen: number | null; dismissed: boolean; opened: number }
  /** Delays, holds and failures for tests; they apply to every method but the event subscriptions. */
  readonly hooks: Pick<CallHooks, 'delay' | 'fail' | 'count' | 'calls' | 'answeredAt' | 'pending' | 'hold' | 'release' | 'clear'>
  /** A batch of the assistant's, one of the kinds or the given operations; answers its batch ids. */
  simulateAgent(kind: AgentKind | AgentOps): Promise<string[]>
}

/** Members the test hooks leave alone: event subscriptions answer at once. */
const UNHOOKED: ReadonlySet<string> = new Set(['simulateAgent', 'onUpdateProgress', 'onExternalChange'])

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

function browserDownload(name: string, type: string, text: string): void {
  if (typeof document === 'undefined' || typeof URL.createObjectURL !== 'function') return
  const url = URL.createObjectURL(new Blob([text], { type }))
  const a = document.createElement('a')
  a.href = url
  a.download = name
  document.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(url), 1000)
}

function loadStored(storage: Storage): MockState | null {
  try {
    const raw = storage.getItem(STORAGE_KEY)
    if (!raw) return null
    const v = JSON.parse(raw)
    if (!v || typeof v !== 'object' || v.v !== 1) return null
    // Members missing or of the wrong shape start empty; the rest of the planner is kept.
    const state = emptyState()
    const isMap = (x: unknown) => !!x && typeof x === 'object' && !Array.isArray(x)
    if (isMap(v.tasks)) state.tasks = v.tasks
    if (isMap(v.routines)) state.routines = v.routines
    if (isMap(v.notes)) state.notes = v.notes
    if (isMap(v.meta)) state.meta = v.meta
    if (Array.isArray(v.changes)) state.changes = v.changes
    if (Number.isSafeInteger(v.nextChangeId) && v.nextChangeId > 0) state.nextChangeId = v.nextChangeId
    const lastId = state.changes.reduce((m, r) => Math.max(m, Number(r?.id) || 0), 0)
    state.nextChangeId = Math.max(state.nextChangeId, lastId + 1)
    return state
  } catch {
    return null
  }
}

const oneOf = <T extends string>(value: string | null, allowed: readonly T[], fallback: T): T =>
  (allowed as readonly string[]).includes(value ?? '') ? (value as T) : fallback

export function createMockBackend(options: MockOptions = {}): MockBackend {
  const params = options.params ?? new URLSearchParams()
  const clock = options.clock ?? (() => new Date())
  const sleep = options.sleep ?? realSleep
  const download = options.download ?? browserDownload
  const fixtureParam = params.get('fixture')
  const storage = fixtureParam === null ? (options.storage ?? null) : null
  const updater = oneOf<UpdaterMode>(params.get('updater'), ['off', 'current', 'available', 'checkFail', 'downloadFail'], 'off')
  const support = oneOf<SupportMode>(params.get('support'), ['off', 'on', 'due'], 'off')

  let core: MockCore | null = null
  const getCore = (): MockCore => {
    if (core) return core
    let state: MockState | null = storage ? loadStored(storage) : null
    if (!state) {
      let name: FixtureName = 'demo'
      if (fixtureParam !== null) {
        if ((FIXTURES as readonly string[]).includes(fixtureParam)) name = fixtureParam as FixtureName
        else console.warn(`[mock] unknown fixture ${fixtureParam}, using demo`)
      }
      state = buildFixture(name, clock())
    }
    core = new MockCore({ state, clock, dbPath: SAMPLE_DB })
    core.purgeOld()
    core.dirty = core.dirty || (storage !== null && storage.getItem(STORAGE_KEY) === null)
    save()
    return core
  }
  let saveFailed = false
  const save = () => {
    if (!core || !core.dirty) return
    core.dirty = false
    if (!storage) return
    try {
      storage.setItem(STORAGE_KEY, JSON.stringify(core.state))
    } catch (err) {
      if (!saveFailed) console.warn('[mock] saving to local storage failed; later changes stay in memory only', err)
      saveFailed = true
    }
  }

  const call = (method: string, args: unknown): unknown => {
    const c = getCore()
    try {
      return c.dispatch(method, args)
    } catch (e) {
      if (e instanceof CoreFailure) throw new BackendError(e.code, e.message)
      throw e
    } finally {
      save()
    }
  }
  const data = <M extends DataMethod>(method: M) =>
    (async (...p: unknown[]) => call(method, (commandArgs as (m: M, ...a: unknown[]) => unknown)(method, ...p))) as unknown as Backend[M]

  // ---- desktop facilities ----
  let connected = false
  const claude = (): ClaudeStatus => ({
    mcpPath: '/opt/quillary/quillary-mcp',
    mcpExists: true,
    args: [],
    isDebugBuild: false,
    desktopConfigPath: '/home/sample/.config/Claude/claude_desktop_config.json',
    desktopConfigExists: true,
    desktopAppFound: true,
    desktopConnected: connected,
  })

  const progressListeners = new Set<(p: UpdateProgress) => void>()
  const changeListeners = new Set<() => void>()
  let updateAvailable = false
  const nextVersion = VERSION.replace(/(\d+)$/, (n) => String(Number(n) + 1))

  const dayCount = () => {
    return dayNumber(todayOf(clock()))
  }
  const family = {
    firstSeen: support === 'off' ? null : support === 'on' ? dayCount() : dayCount() - 20,
    dismissed: false,
    opened: 0,
  }
  const supportState = () =>
    support === 'off'
      ? { configured: false, due: false }
      : { configured: true, due: !family.dismissed && family.firstSeen !== null && dayCount() - family.firstSeen >= 14 }
  const supportOff = () => new BackendError('not_implemented', 'Support Vorn is not configured (plugins.family)')

  const simulateAgent = async (kind: AgentKind | AgentOps): Promise<string[]> => {
    const c = getCore()
    if (typeof kind !== 'string') return agentBatches(c, [[...kind]])
    const today = todayOf(clock())
    const page = call('dayGet', { date: today }) as { tasks: { id: string; title: string; status: string; source: string }[]; note: { contentMd: string } }
    const open = page.tasks.filter((t) => t.status === 'todo')
    const openManual = open.filter((t) => t.source !== 'routine')
    const tomorrow = dayNumber(today) + 1
    const batches: Record<string, unknown>[][] = []
    const line = `- ${kind === 'note' ? 'Note' : 'Update'} from Claude at ${new Date(clock()).toTimeString().slice(0, 5)}`
    switch (kind) {
      case 'add':
        batches.push([
          { type: 'task.add', task: { title: 'Review the pull request', scheduledDate: today } },
          { type: 'task.add', task: { title: 'Call the venue 确认场地', scheduledDate: today, startTime: '16:00', endTime: '16:30' } },
          { type: 'task.add', task: { title: 'Send the weekly summary', scheduledDate: today } },
        ])
        break
      case 'update': {
        const ops: Record<string, unknown>[] = []
        if (openManual[0]) ops.push({ type: 'task.update', id: openManual[0].id, patch: { status: 'done' } })
        if (openManual[1]) {
          ops.push({ type: 'task.update', id: openManual[1].id, patch: { title: `${openManual[1].title} (moved to 17:00)`, startTime: '17:00', endTime: null } })
        }
        if (ops.length) batches.push(ops)
        break
      }
      case 'move':
        if (open[0]) batches.push([{ type: 'task.update', id: open[0].id, patch: { scheduledDate: dateOfDayNumber(tomorrow) } }])
        break
      case 'delete':
        if (open.length) batches.push([{ type: 'task.delete', id: open[open.length - 1].id }])
        break
      case 'note':
        batches.push([{ type: 'note.write', date: today, mode: 'append', markdown: line }])
        break
      case 'mixed': {
        const ops: Record<string, unknown>[] = [{ type: 'task.add', task: { title: 'Follow up with the client', scheduledDate: today } }]
        if (open[0]) ops.push({ type: 'task.update', id: open[0].id, patch: { status: 'done' } })
        batches.push(ops, [{ type: 'note.write', date: today, mode: 'append', markdown: line }])
        break
      }
    }
    return agentBatches(c, batches)
  }

  /** Applies the batches as the assistant, then tells the page as the database watcher would. */
  const agentBatches = (c: MockCore, batches: Record<string, unknown>[][]): string[] => {
    const written: string[] = []
    for (const ops of batches) {
      const result = call('apply', { ops, actor: AGENT_ACTOR }) as { batchId: string | null }
      if (result.batchId) written.push(result.batchId)
    }
    c.dirty = c.dirty || written.length > 0
    save()
    if (written.length) {
      setTimeout(() => {
        for (const listener of [...changeListeners]) listener()
      }, 0)
    }
    return written
  }

  const hooks = createCallHooks(sleep)
  const backend: MockBackend = {
    get core() {
      return getCore()
    },
    family,
    hooks,
    simulateAgent,
    appInfo: data('appInfo'),
    dayGet: data('dayGet'),
    daysSummary: data('daysSummary'),
    tasksList: data('tasksList'),
    routinesList: data('routinesList'),
    search: data('search'),
    activityList: data('activityList'),
    settingsGet: data('settingsGet'),
    settingsSet: data('settingsSet'),
    apply: data('apply'),
    noteSave: data('noteSave'),
    undo: data('undo'),
    redo: data('redo'),
    backupNow: data('backupNow'),
    dataVersion: data('dataVersion'),
    exportJson: data('exportJson'),
    exportMarkdown: data('exportMarkdown'),

    async exportJsonToFile() {
      const doc = call('exportJson', {})
      const name = `Quillary Export ${todayOf(clock())}.json`
      download(name, 'application/json', JSON.stringify(doc, null, 2) + '\n')
      return name
    },
    async exportMarkdownToFolder() {
      const files = call('exportMarkdown', {}) as { path: string; content: string }[]
      const name = `Quillary Export ${todayOf(clock())}.md`
      download(name, 'text/markdown', files.map((f) => `<!-- ${f.path} -->\n\n${f.content}`).join('\n'))
      return name
    },
    async revealPath() {},
    async revealNotices() {},
    async claudeStatus() {
      return claude()
    },
    async claudeInstallDesktop() {
      connected = true
      return claude()
    },
    async claudeRemoveDesktop() {
      connected = false
      return claude()
    },
    async updateStatus() {
      return { configured: updater !== 'off' }
    },
    async updateCheck() {
      if (updater === 'off') throw new BackendError('not_implemented', 'the updater is not configured')
      await sleep(UPDATE_DELAY_MS)
      if (updater === 'checkFail') throw new BackendError('io', 'error sending request (mock)')
      if (updater === 'current') return { available: false, version: null }
      updateAvailable = true
      return { available: true, version: nextVersion }
    },
    async updateInstall() {
      if (updater === 'off') throw new BackendError('not_implemented', 'the updater is not configured')
      if (!updateAvailable) throw new BackendError('not_found', 'no update to install: check first')
      for (let step = 1; step <= 10; step++) {
        await sleep(UPDATE_DELAY_MS / 3)
        const progress = { done: Math.round((UPDATE_TOTAL * step) / 10), total: UPDATE_TOTAL }
        for (const listener of [...progressListeners]) listener(progress)
        if (updater === 'downloadFail' && step === 4) throw new BackendError('io', 'connection closed before message completed (mock)')
      }
      // Installing what was downloaded takes a moment too.
      await sleep(UPDATE_DELAY_MS / 3)
      return { version: nextVersion }
    },
    async supportStatus() {
      return supportState()
    },
    async supportDismiss() {
      if (support === 'off') throw supportOff()
      family.dismissed = true
      return supportState()
    },
    async supportOpen() {
      if (support === 'off') throw supportOff()
      family.opened++
      console.info('[support mock] would open https://vorn.example/support in the browser')
    },
    onUpdateProgress(callback) {
      progressListeners.add(callback)
      return () => void progressListeners.delete(callback)
    },
    onExternalChange(callback) {
      changeListeners.add(callback)
      return () => void changeListeners.delete(callback)
    },
  }
  hookMethods(backend, hooks, UNHOOKED)
  return backend
}

