// The data layer over the in-browser backend, end to end, with English texts.
import { describe, expect, it, vi } from 'vitest'
import { BackendError } from '../backend'
import { translate, type CatalogKey } from '../i18n'
import { shortDateLabel } from '../calendar'
import { createMockBackend } from '../mock'
import { BatchMemo, createTaskActions } from './actions'
import { createActivityStore } from './activity'
import { createDayStore, summaryOfDay } from './dayStore'
import { createChangeHub } from './hub'
import { createListStore } from './listStore'
import { createSettingsStore } from './settings'
import type { Texts, ToastInput } from './texts'
import { flush } from './testkit'

const NOW = new Date(2026, 10, 16, 10, 0, 0)
const TODAY = '2026-11-16'
const en: Texts = {
  t: (key, params) => translate('en', key as CatalogKey, params),
  batchLabel: (label) => label,
  shortDate: (date, today) => shortDateLabel(date, 'en', today),
}

async function page(fixture = 'demo') {
  const backend = createMockBackend({ params: new URLSearchParams(`fixture=${fixture}`), clock: () => new Date(NOW) })
  const hub = createChangeHub()
  const days = createDayStore({ backend, hub, clock: () => NOW })
  const lists = createListStore({ backend, hub })
  const toasts: ToastInput[] = []
  const notify = (t: ToastInput) => toasts.push(t)
  const view = () => ({ kind: 'day' as const, date: TODAY })
  const goToPlace = vi.fn()
  const tasks = createTaskActions({ backend, days, lists, hub, clock: () => NOW, today: () => TODAY, notify, view, goToPlace, memo: new BatchMemo(), texts: en })
  const pulses: unknown[] = []
  const activity = createActivityStore({
    backend,
    days,
    lists,
    view,
    today: () => TODAY,
    notify,
    texts: en,
    goToPlace,
    goToDate: vi.fn(),
    showView: vi.fn(),
    lookup: tasks.lookup,
    pulseRows: (t) => pulses.push(t),
    pulseRowsWhenShown: vi.fn(),
    afterPaint: async () => {},
  })
  days.retainDay(TODAY)
  await days.fetchDay(TODAY)
  await activity.init()
  backend.onExternalChange(() => void activity.externalChange())
  return { backend, days, activity, toasts, goToPlace, pulses, tasks }
}

describe('assistant changes reaching the page', () => {
  it('announces an assistant move on today’s view once, with Go and Undo, and the undo brings the task back', async () => {
    const p = await page()
    const movedId = p.days.store.getState().days[TODAY].tasks.find((t) => t.status === 'todo')!.id
    await p.backend.simulateAgent('move')
    await vi.waitFor(() => expect(p.toasts).toHaveLength(1))
    await flush()
    expect(p.toasts[0].message).toBe('CLAUDE · Moved 1 task to Tomorrow')
    expect(p.toasts[0].actions!.map((a) => a.label)).toEqual(['Go', 'Undo'])
    expect(p.days.store.getState().days[TODAY].tasks.some((t) => t.id === movedId)).toBe(false)
    expect(p.pulses).toEqual([[{ kind: 'task', id: movedId }]])

    await p.activity.externalChange() // a second "db-changed" with nothing new
    expect(p.toasts).toHaveLength(1)

    p.toasts[0].actions![0].run()
    expect(p.goToPlace).toHaveBeenCalledWith({ kind: 'day', date: '2026-11-17' }, [movedId])
    p.toasts[0].actions![1].run()
    await vi.waitFor(() => expect(p.toasts).toHaveLength(2))
    expect(p.toasts[1].message).toBe('Undid: Updated 1 task')
    await vi.waitFor(() => expect(p.days.store.getState().days[TODAY].tasks.some((t) => t.id === movedId)).toBe(true))
  })

  it('never announces the same batch twice, even when the log read reports an older last change id', async () => {
    const p = await page()
    const real = p.backend.activityList
    let stale = true
    p.backend.activityList = async (options) => {
      const answer = await real(options)
      // The batch was appended between the core's two reads: the page sees it with an older id.
      if (stale && options?.afterChangeId !== undefined && answer.batches.length) {
        stale = false
        return { ...answer, lastChangeId: answer.lastChangeId - 1 }
      }
      return answer
    }
    await p.backend.simulateAgent('add')
    await vi.waitFor(() => expect(p.toasts).toHaveLength(1))
    await p.activity.externalChange()
    await flush()
    expect(p.toasts).toHaveLength(1)
  })

  it('does not announce the user’s own batches or an assistant batch already undone', async () => {
    const p = await page('empty')
    await p.backend.apply([{ type: 'task.add', task: { title: 'mine', scheduledDate: TODAY } }], 'user')
    const [batch] = await p.backend.simulateAgent('add')
    await p.backend.undo({ batchId: batch })
    await p.activity.externalChange()
    await flush()
    expect(p.toasts).toEqual([])
  })
})

describe('white space the page and the core must count alike', () => {
  // U+0085 is white space and U+FEFF is not; String.prototype.trim has both the other way round.
  it('shows a new or renamed task under the title the core stores, before and after its answer', async () => {
    const p = await page('empty')
    const titles: [string, string][] = [
      ['\u0085Call Ana\u0085', 'Call Ana'],
      ['\uFEFFCall Ana\uFEFF', '\uFEFFCall Ana\uFEFF'],
      [' \u3000Call\u0085Ana\u00a0\uFEFF', 'Call\u0085Ana\u00a0\uFEFF'],
    ]
    const shownOf = (id: string) => p.days.store.getState().days[TODAY].tasks.find((t) => t.id === id)?.title
    const storedOf = async (id: string) => (await p.backend.dayGet(TODAY)).tasks.find((t) => t.id === id)?.title
    for (const [typed, stored] of titles) {
      const { id, result } = p.tasks.addTask({ title: typed, scheduledDate: TODAY })
      expect(shownOf(id)).toBe(stored)
      expect((await result).ok).toBe(true)
      expect(await storedOf(id)).toBe(stored)

      const renamed = p.tasks.updateTask(id, { title: `\u0085 ${stored}!\uFEFF\u0085` })!
      expect(shownOf(id)).toBe(`${stored}!\uFEFF`)
      expect((await renamed).ok).toBe(true)
      expect(await storedOf(id)).toBe(`${stored}!\uFEFF`)
    }
  })

  it.each([
    ['\u0085\n\u3000', false],
    ['\uFEFF', true],
  ])('summarises a day whose note is %j as the core does', async (content, hasNote) => {
    const p = await page('empty')
    await p.backend.noteSave(TODAY, content, 0)
    const day = await p.backend.dayGet(TODAY)
    const summaries = await p.backend.daysSummary(TODAY, TODAY)
    expect(summaryOfDay(day)).toEqual(summaries[0] ?? null)
    expect(summaryOfDay(day)?.hasNote ?? false).toBe(hasNote)
  })
})

describe('settings saves', () => {
  function settingsWith(settingsSet: (patch: never) => Promise<unknown>) {
    const toasts: ToastInput[] = []
    const mirrors: unknown[] = []
    const s = createSettingsStore({
      mirror: { theme: 'light', locale: 'en', weekStart: 1, reducedMotion: 'system', legacy: false },
      writeMirror: (m) => mirrors.push(m),
      setLocale: vi.fn(),
      systemLocale: () => 'en',
      languageOverride: false,
      setReducedMotionOverride: vi.fn(),
      notify: (t) => toasts.push(t),
      texts: en,
    })
    return { s, toasts, mirrors, backend: { settingsSet } as never }
  }

  it('puts the previous theme back with its notice when the mock refuses the save', async () => {
    const mock = createMockBackend({ params: new URLSearchParams('fixture=empty'), clock: () => NOW })
    vi.spyOn(mock, 'settingsSet').mockRejectedValueOnce(new BackendError('db', 'database is locked'))
    const { s, toasts, mirrors } = settingsWith(mock.settingsSet)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const saving = s.saveSettings(mock, { theme: 'dark' })
    expect(s.store.getState().settings.theme).toBe('dark')
    expect(await saving).toBe(false)
    expect(s.store.getState().settings.theme).toBe('light')
    expect(mirrors.at(-1)).toMatchObject({ theme: 'light' })
    expect(toasts).toEqual([{ message: 'Couldn’t save setting' }])
    expect(await s.saveSettings(mock, { theme: 'dark' })).toBe(true)
    expect((await mock.settingsGet()).theme).toBe('dark')
  })

  it.each([
    ['fails', false],
    ['answers', true],
  ])('keeps a later save’s theme when an earlier save %s after it was made', async (_name, succeeds) => {
    const answers: { resolve(v: unknown): void; reject(e: unknown): void }[] = []
    const { s, toasts } = settingsWith(() => new Promise((resolve, reject) => answers.push({ resolve, reject })))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const backend = { settingsSet: () => new Promise((resolve, reject) => answers.push({ resolve, reject })) } as never
    const first = s.saveSettings(backend, { theme: 'dark' })
    const second = s.saveSettings(backend, { theme: 'system' })
    await flush()
    expect(answers).toHaveLength(1) // saves go one after another
    if (succeeds) answers[0].resolve({ theme: 'dark', weekStart: 1, locale: 'en', checkUpdates: true, updateCheckedAt: null })
    else answers[0].reject(new Error('locked'))
    expect(await first).toBe(succeeds)
    expect(s.store.getState().settings.theme).toBe('system')
    await flush()
    answers[1].resolve({ theme: 'system', weekStart: 1, locale: 'en', checkUpdates: true, updateCheckedAt: null })
    expect(await second).toBe(true)
    expect(s.store.getState().settings.theme).toBe('system')
    expect(toasts).toHaveLength(succeeds ? 0 : 1)
  })
})
