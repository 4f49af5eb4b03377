import { afterEach, describe, expect, it, vi } from 'vitest'
import type { SearchHit } from '../backend'
import { fixedClock } from '../calendar'
import { ADD_ROW_ID, createNavStore, createSelectionStore } from '../stores'
import {
  clampActive,
  createPaletteCommands,
  groupPaletteEntries,
  paletteEntries,
  runPaletteEntry,
  scrollToNote,
  showNoMatches,
  stepActive,
  type EntryInputs,
  type PaletteEntry,
} from './entries'

const TODAY = '2025-03-12'

function setup() {
  const nav = createNavStore(fixedClock('2025-03-12 09:00'))
  const selection = createSelectionStore()
  const runAction = vi.fn()
  const saveSettings = vi.fn()
  const commands = createPaletteCommands({ runAction, nav, selection, saveSettings })
  return { nav, selection, runAction, saveSettings, commands }
}

/** "kind:label" for dates and commands (with " (Current)" and the keys), "kind:id" for hits. */
function show(entries: PaletteEntry[]): string[] {
  return entries.map((e) => {
    if (e.kind === 'date') return `date:${e.label}`
    if (e.kind === 'command') return `cmd:${e.label}${e.current ? ' (Current)' : ''}${e.keys ? ` [${e.keys}]` : ''}`
    return e.id
  })
}

const hits: SearchHit[] = [
  { kind: 'task', id: 't1', date: '2025-03-10', title: 'Buy milk', snippet: 'Buy milk', status: 'todo' },
  { kind: 'note', date: '2025-03-01', title: 'Mar 1', snippet: 'milk run' },
  { kind: 'task', title: 'no id', snippet: '' },
  { kind: 'note', title: 'no date', snippet: '' },
  { kind: 'task', id: 't2', title: 'Milk unscheduled', snippet: '' },
]

function entries(inputs: Partial<EntryInputs>) {
  const { commands } = setup()
  return paletteEntries({ query: '', today: TODAY, locale: 'en', theme: 'system', result: null, commands, mac: false, ...inputs })
}

describe('paletteEntries', () => {
  it('lists all fourteen commands for an empty query, with Linux key texts', () => {
    expect(show(entries({ result: { query: 'old', hits } }))).toEqual([
      'cmd:Go to today [Ctrl+T]',
      'cmd:Go to tomorrow',
      'cmd:New task [Ctrl+N]',
      'cmd:Upcoming [Ctrl+2]',
      'cmd:Unscheduled [Ctrl+3]',
      'cmd:Routines [Ctrl+4]',
      'cmd:Theme: Auto (Current)',
      'cmd:Theme: Light',
      'cmd:Theme: Dark',
      'cmd:Settings [Ctrl+,]',
      'cmd:Connect Agent',
      'cmd:Back up',
      'cmd:Export Markdown',
      'cmd:Export JSON',
    ])
  })

  it.each([
    ['theme', 'en', 'dark', ['cmd:Theme: Auto', 'cmd:Theme: Light', 'cmd:Theme: Dark (Current)']],
    ['  THEME ', 'en', 'light', ['cmd:Theme: Auto', 'cmd:Theme: Light (Current)', 'cmd:Theme: Dark']],
    ['tomorrow', 'en', 'system', ['date:Go to Thu, Mar 13', 'cmd:Go to tomorrow']],
    ['明天', 'zh-Hans', 'system', ['date:前往 3月13日 周四', 'cmd:前往明天']],
    ['next fri', 'en', 'system', ['date:Go to Fri, Mar 21']],
    ['zzzq', 'en', 'system', []],
  ] as const)('%j in %s', (query, locale, theme, expected) => {
    expect(show(entries({ query, locale, theme }))).toEqual(expected)
  })

  it('adds the kept hits in their order, skipping those without an id or date', () => {
    expect(show(entries({ query: 'milk', result: { query: 'mil', hits: [...hits, hits[0]] } }))).toEqual([
      'task-t1',
      'note-2025-03-01',
      'task-t2',
    ])
  })

  it('groups entries in their fixed order and says "No matches" only for the current query', () => {
    const list = entries({ query: 'tomorrow', result: { query: 'tomorrow', hits } })
    expect(groupPaletteEntries(list).map((g) => [g.name, g.heading, g.entries.length])).toEqual([
      ['date', null, 1],
      ['commands', 'palette.commands', 1],
      ['tasks', 'palette.tasks', 2],
      ['notes', 'palette.notes', 1],
    ])
    expect(showNoMatches([], { query: 'zzzq', hits: [] }, ' zzzq ')).toBe(true)
    expect(showNoMatches([], { query: 'zzz', hits: [] }, 'zzzq')).toBe(false)
    expect(showNoMatches([], null, 'zzzq')).toBe(false)
  })

  it('wraps the active entry and holds it within a shorter list', () => {
    expect([stepActive(2, 3, 1), stepActive(0, 3, -1), stepActive(0, 0, 1)]).toEqual([0, 2, -1])
    expect([clampActive(5, 3), clampActive(1, 3), clampActive(2, 0)]).toEqual([2, 1, 0])
  })
})

describe('running entries', () => {
  afterEach(() => {
    vi.useRealTimers()
    document.body.replaceChildren()
  })

  it('commands run their actions and settings; New task opens the add row on today', () => {
    const { nav, selection, runAction, saveSettings, commands } = setup()
    const byId = (id: string) => commands.find((c) => c.id === id)!
    byId('today').run()
    byId('settings').run()
    byId('theme-dark').run()
    expect(runAction.mock.calls).toEqual([['nav.today'], ['settings.open']])
    expect(saveSettings).toHaveBeenCalledWith({ theme: 'dark' })

    byId('tomorrow').run()
    expect(nav.getState().date).toBe('2025-03-13')

    nav.getState().setView('routines')
    const commit = vi.fn()
    selection.getState().edit('t9')
    selection.getState().setCommitEdit(commit)
    byId('new').run()
    expect(nav.getState()).toMatchObject({ view: 'day', date: TODAY })
    expect(commit).toHaveBeenCalledTimes(1)
    expect(selection.getState().editing).toBe(ADD_ROW_ID)
    byId('new').run() // already on the add row: nothing more is committed
    expect(commit).toHaveBeenCalledTimes(1)
  })

  it('hits open their day (or Unscheduled) and reveal the task or the note', () => {
    const { nav, selection } = setup()
    const scroll = vi.fn()
    const deps = { nav, selection, scrollToNote: scroll }
    const list = entries({ query: 'milk', result: { query: 'milk', hits } })
    runPaletteEntry(list.find((e) => e.id === 'task-t2')!, deps)
    expect(nav.getState().view).toBe('unscheduled')
    expect(selection.getState().pending?.id).toBe('t2')
    runPaletteEntry(list.find((e) => e.id === 'task-t1')!, deps)
    expect(nav.getState()).toMatchObject({ view: 'day', date: '2025-03-10' })
    runPaletteEntry(list.find((e) => e.id === 'note-2025-03-01')!, deps)
    expect(nav.getState().date).toBe('2025-03-01')
    expect(scroll).toHaveBeenCalledWith('2025-03-01')
  })

  it('scrollToNote waits for the heading, 50 ms apart, 40 retries at most', () => {
    vi.useFakeTimers()
    const scrolled = vi.fn()
    scrollToNote('2025-03-01')
    vi.advanceTimersByTime(50 * 10)
    const heading = document.createElement('h2')
    heading.id = 'qy-note-2025-03-01'
    heading.scrollIntoView = scrolled
    document.body.append(heading)
    vi.advanceTimersByTime(50)
    expect(scrolled).toHaveBeenCalledWith({ block: 'start' })

    document.body.replaceChildren()
    const missing = vi.spyOn(document, 'getElementById')
    scrollToNote('2025-03-02')
    vi.advanceTimersByTime(50 * 100)
    expect(missing).toHaveBeenCalledTimes(41)
  })
})
