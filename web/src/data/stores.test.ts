import { describe, expect, it, vi } from 'vitest'
import { activityFilter, actorDisplayName, createActivityStore, pulseTargets, type ActivityDeps } from './activity'
import { createDayStore } from './dayStore'
import { createChangeHub } from './hub'
import { createListStore } from './listStore'
import { createDataActions, createSettingsStore, pickSettings } from './settings'
import type { MirrorRead } from '../prefs'
import type { ToastInput } from './texts'
import { fakeTexts } from './testkit'

/** An activity store over `backend` with inert stand-ins for everything the test does not set. */
function activityStoreOver(backend: never, deps: Partial<ActivityDeps> = {}) {
  const hub = createChangeHub()
  return createActivityStore({
    backend,
    days: createDayStore({ backend, hub, clock: () => new Date() }),
    lists: createListStore({ backend, hub }),
    view: () => ({ kind: 'none' }),
    today: () => '2026-11-16',
    notify: vi.fn(),
    texts: fakeTexts,
    goToPlace: vi.fn(),
    goToDate: vi.fn(),
    showView: vi.fn(),
    lookup: () => undefined,
    pulseRows: vi.fn(),
    pulseRowsWhenShown: vi.fn(),
    afterPaint: async () => {},
    ...deps,
  })
}

describe('activity helpers', () => {
  it.each([
    ['user', 'activity.actor.you'],
    ['system', 'activity.actor.system'],
    ['agent:Claude Desktop', 'activity.actor.claude'],
    ['agent:claude_ai', 'activity.actor.claude'],
    ['agent: Claude Code ', 'activity.actor.claudeCode'],
    ['agent:Cursor', 'Cursor'],
    ['agent: zed ', ' zed '],
  ])('%s is shown as %s', (actor, shown) => {
    expect(actorDisplayName(actor, fakeTexts)).toBe(shown)
  })

  it('picks the assistants filter once an assistant batch is loaded, unless the user chose one', () => {
    const batch = (actor: string) => ({ batchId: actor, at: '', actor, label: '', undone: false, changes: [] })
    expect(activityFilter({ filter: null, batches: [batch('user')] })).toBe('all')
    expect(activityFilter({ filter: null, batches: [batch('user'), batch('agent:x')] })).toBe('assistants')
    expect(activityFilter({ filter: 'all', batches: [batch('agent:x')] })).toBe('all')
  })

  it('highlights changed tasks and notes once each, not deletions or routines', () => {
    const change = (entity: 'task' | 'note' | 'routine', entityId: string, kind: 'added' | 'updated' | 'deleted') => ({ entity, entityId, kind, title: '' })
    const batches = [
      { batchId: 'b', at: '', actor: 'agent:x', label: '', undone: false, changes: [change('task', 'a', 'added'), change('task', 'd', 'deleted'), change('note', '2026-11-16', 'updated')] },
      { batchId: 'c', at: '', actor: 'agent:x', label: '', undone: false, changes: [change('task', 'a', 'updated'), change('routine', 'r', 'added')] },
    ]
    expect(pulseTargets(batches)).toEqual([
      { kind: 'task', id: 'a' },
      { kind: 'note', date: '2026-11-16' },
    ])
  })

  it('asks for 50 more batches with showMore and knows when more may exist', async () => {
    const activityList = vi.fn(async ({ limit }: { limit: number }) => ({
      lastChangeId: 1,
      batches: Array.from({ length: limit }, (_, i) => ({ batchId: `b${i}`, at: '', actor: 'user', label: '', undone: false, changes: [] })),
    }))
    const store = activityStoreOver({ activityList } as never)
    await store.refresh()
    expect(activityList).not.toHaveBeenCalled() // closed panel
    store.setOpen(true)
    await store.showMore()
    expect(activityList).toHaveBeenLastCalledWith({ limit: 100 })
    expect(store.store.getState()).toMatchObject({ limit: 100, hasMore: true, loaded: true })
  })

  it('goes to a task found in the caches by id, and says it is gone when neither caches nor search find it', async () => {
    const toasts: ToastInput[] = []
    const goToDate = vi.fn()
    const search = vi.fn(async () => [])
    const store = activityStoreOver({ search } as never, {
      notify: (t) => toasts.push(t),
      goToDate,
      lookup: (id) => (id === 'renamed' ? { id, scheduledDate: '2026-11-20', deletedAt: null } : undefined),
    })
    expect(await store.goToChange({ entity: 'task', entityId: 'renamed', kind: 'updated', title: 'Old title' })).toBe(true)
    expect(goToDate).toHaveBeenCalledWith('2026-11-20')
    expect(search).not.toHaveBeenCalled()
    expect(await store.goToChange({ entity: 'task', entityId: 'gone', kind: 'updated', title: 'Gone' })).toBe(false)
    expect(search).toHaveBeenCalledWith('Gone', 200)
    expect(toasts).toEqual([{ message: 'error.notFound' }])
  })
})

describe('settings store', () => {
  const base: MirrorRead = { theme: 'system', locale: 'system', weekStart: 1, reducedMotion: 'system', legacy: false }

  function make(mirror = base, languageOverride = false) {
    const setLocale = vi.fn()
    const motion = vi.fn()
    const s = createSettingsStore({
      mirror: { ...mirror },
      writeMirror: vi.fn(),
      setLocale,
      systemLocale: () => 'zh-Hans',
      languageOverride,
      setReducedMotionOverride: motion,
      notify: vi.fn(),
      texts: fakeTexts,
    })
    return { s, setLocale, motion }
  }

  it('takes only valid values from the core', () => {
    expect(pickSettings({ theme: 'dark', weekStart: 3 as never, locale: '' as never, checkUpdates: 'yes' as never, updateCheckedAt: null })).toEqual({
      theme: 'dark',
      updateCheckedAt: null,
    })
  })

  it('maps the motion choice to the override, locally only', () => {
    const { s, motion } = make({ ...base, reducedMotion: 'on' })
    expect(motion).toHaveBeenLastCalledWith(true)
    s.setReducedMotion('off')
    expect(motion).toHaveBeenLastCalledWith(false)
    s.setReducedMotion('system')
    expect(motion).toHaveBeenLastCalledWith(null)
  })

  it('keeps the address’s language until the user saves one', async () => {
    const { s, setLocale } = make(base, true)
    s.apply({ locale: 'en' })
    expect(setLocale).not.toHaveBeenCalled()
    await s.saveSettings({ settingsSet: async () => ({ locale: 'system' }) } as never, { locale: 'system' })
    expect(setLocale).toHaveBeenCalledWith('zh-Hans')
  })

  it('carries a legacy mirrored theme over to the database once', async () => {
    const { s } = make({ ...base, theme: 'dark', legacy: true })
    const settingsSet = vi.fn(async () => ({ theme: 'dark', weekStart: 1, locale: 'system', agentAccess: 'write', onboarded: false, checkUpdates: true, updateCheckedAt: null }))
    await s.loadSettings({ settingsGet: async () => ({ theme: 'system' }), settingsSet } as never)
    expect(settingsSet).toHaveBeenCalledWith({ theme: 'dark' })
    expect(s.store.getState().settings.theme).toBe('dark')
  })
})

describe('data actions', () => {
  it.each([
    [false, []],
    [true, ['settings.revealAction']],
  ])('a backup reports its file (desktop: %s) with the Reveal action only in the desktop window', async (isDesktop, actions) => {
    const toasts: ToastInput[] = []
    const a = createDataActions({
      backend: { backupNow: async () => '/x/backups/quillary-20261116-100000.db' } as never,
      notify: (t) => toasts.push(t),
      texts: fakeTexts,
      isDesktop,
    })
    await a.backup()
    expect(toasts[0].message).toBe('settings.backedUp {"name":"quillary-20261116-100000.db"}')
    expect((toasts[0].actions ?? []).map((x) => x.label)).toEqual(actions)
  })

  it('says nothing when an export dialog is cancelled, and gives the message of a failure', async () => {
    const toasts: ToastInput[] = []
    const a = createDataActions({
      backend: { exportMarkdownToFolder: async () => null, exportJsonToFile: async () => Promise.reject({ code: 'io', message: 'disk full' }) } as never,
      notify: (t) => toasts.push(t),
      texts: fakeTexts,
      isDesktop: false,
    })
    expect(await a.exportMarkdown()).toBeUndefined()
    expect(toasts).toEqual([])
    await a.exportJson()
    expect(toasts).toEqual([{ message: 'settings.exportFailed {"message":"disk full"}' }])
  })
})
