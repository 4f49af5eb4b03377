// What the palette lists for a query: a date entry, the commands whose names match, and the hits
// of the search; and what running an entry does.
import { isMac } from '../backend'
import type { SearchHit, Theme } from '../backend'
import { addDays, shortDateLabel } from '../calendar'
import { translate, type CatalogKey } from '../i18n'
import type { Locale } from '../i18n'
import type { ActionName } from '../actions'
import { parseDateQuery } from '../quickadd'
import { ADD_ROW_ID, type SelectionStore } from '../stores'
import type { NavStore } from '../stores'

interface PaletteCommand {
  /** Unique among the commands; the entry's id is "cmd-" and this. */
  id: string
  label: CatalogKey
  /** The key shown with the modifier ("T" shows "Ctrl+T", "⌘T" on a Mac). */
  key?: string
  /** For the theme commands: the theme they choose (marked "Current" when it is in use). */
  theme?: Theme
  run(): void
}

interface PaletteCommandDeps {
  runAction(name: ActionName): unknown
  nav: NavStore
  selection: SelectionStore
  saveSettings(patch: { theme: Theme }): unknown
}

/** The fourteen commands, in the palette's order. */
export function createPaletteCommands(deps: PaletteCommandDeps): PaletteCommand[] {
  const action = (name: ActionName) => () => void deps.runAction(name)
  const theme = (value: Theme) => () => void deps.saveSettings({ theme: value })
  return [
    { id: 'today', label: 'palette.goToday', key: 'T', run: action('nav.today') },
    {
      id: 'tomorrow',
      label: 'palette.goTomorrow',
      run: () => {
        const nav = deps.nav.getState()
        nav.goToDate(addDays(nav.today, 1))
      },
    },
    {
      id: 'new',
      label: 'palette.newTask',
      key: 'N',
      run: () => {
        const nav = deps.nav.getState()
        if (nav.view !== 'day') nav.goToday()
        const sel = deps.selection.getState()
        if (sel.editing === ADD_ROW_ID) return
        sel.commitEdit?.()
        deps.selection.getState().edit(ADD_ROW_ID)
      },
    },
    { id: 'upcoming', label: 'palette.upcoming', key: '2', run: action('view.upcoming') },
    { id: 'unscheduled', label: 'palette.unscheduled', key: '3', run: action('view.unscheduled') },
    { id: 'routines', label: 'palette.routines', key: '4', run: action('view.routines') },
    { id: 'theme-system', label: 'palette.themeSystem', theme: 'system', run: theme('system') },
    { id: 'theme-light', label: 'palette.themeLight', theme: 'light', run: theme('light') },
    { id: 'theme-dark', label: 'palette.themeDark', theme: 'dark', run: theme('dark') },
    { id: 'settings', label: 'palette.settings', key: ',', run: action('settings.open') },
    { id: 'connect', label: 'palette.connect', run: action('connect.open') },
    { id: 'backup', label: 'palette.backup', run: action('data.backup') },
    { id: 'export-md', label: 'palette.exportMd', run: action('data.exportMarkdown') },
    { id: 'export-json', label: 'palette.exportJson', run: action('data.exportJson') },
  ]
}

/** "⌘K" on a Mac, "Ctrl+K" elsewhere. */
function paletteKeyText(key: string, mac: boolean = isMac): string {
  return mac ? `⌘${key}` : `Ctrl+${key}`
}

export type PaletteEntry =
  | { kind: 'date'; id: 'date'; date: string; label: string }
  | { kind: 'command'; id: string; command: PaletteCommand; label: string; keys: string | null; current: boolean }
  | { kind: 'task'; id: string; hit: SearchHit & { id: string } }
  | { kind: 'note'; id: string; hit: SearchHit & { date: string } }

/** The kept answer of a search and the (trimmed) query it answers. */
export interface SearchResult {
  query: string
  hits: readonly SearchHit[]
}

export interface EntryInputs {
  query: string
  today: string
  locale: Locale
  theme: Theme
  /** The latest kept answer; it may still be an earlier query's. */
  result: SearchResult | null
  commands: readonly PaletteCommand[]
  mac?: boolean
}

/** The entries in display order: the date entry, matching commands, then the hits as returned. */
export function paletteEntries({ query, today, locale, theme, result, commands, mac = isMac }: EntryInputs): PaletteEntry[] {
  const trimmed = query.trim()
  const entries: PaletteEntry[] = []
  if (trimmed) {
    const date = parseDateQuery(trimmed, today)
    if (date) {
      const label = translate(locale, 'palette.goTo', { date: shortDateLabel(date, locale, today) })
      entries.push({ kind: 'date', id: 'date', date, label })
    }
  }
  const needle = trimmed.toLocaleLowerCase(locale)
  for (const command of commands) {
    const label = translate(locale, command.label)
    if (needle && !label.toLocaleLowerCase(locale).includes(needle)) continue
    entries.push({
      kind: 'command',
      id: `cmd-${command.id}`,
      command,
      label,
      keys: command.key ? paletteKeyText(command.key, mac) : null,
      current: command.theme !== undefined && command.theme === theme,
    })
  }
  if (trimmed && result) {
    const seen = new Set<string>()
    for (const hit of result.hits) {
      let entry: PaletteEntry | null = null
      if (hit.kind === 'task' && hit.id) entry = { kind: 'task', id: `task-${hit.id}`, hit: hit as SearchHit & { id: string } }
      else if (hit.kind === 'note' && hit.date) entry = { kind: 'note', id: `note-${hit.date}`, hit: hit as SearchHit & { date: string } }
      // Ids are unique in the list: a repeated hit is shown once.
      if (!entry || seen.has(entry.id)) continue
      seen.add(entry.id)
      entries.push(entry)
    }
  }
  return entries
}

type PaletteGroupName = 'date' | 'commands' | 'tasks' | 'notes'

interface PaletteGroup {
  name: PaletteGroupName
  /** Catalog key of its heading; none for the date entry. */
  heading: CatalogKey | null
  entries: PaletteEntry[]
}

const GROUP_OF: Record<PaletteEntry['kind'], PaletteGroupName> = {
  date: 'date',
  command: 'commands',
  task: 'tasks',
  note: 'notes',
}
const HEADINGS: Record<PaletteGroupName, CatalogKey | null> = {
  date: null,
  commands: 'palette.commands',
  tasks: 'palette.tasks',
  notes: 'palette.notes',
}

/** The non-empty groups in their fixed order. */
export function groupPaletteEntries(entries: readonly PaletteEntry[]): PaletteGroup[] {
  const groups = (['date', 'commands', 'tasks', 'notes'] as const).map((name) => ({
    name,
    heading: HEADINGS[name],
    entries: [] as PaletteEntry[],
  }))
  for (const entry of entries) groups.find((g) => g.name === GROUP_OF[entry.kind])!.entries.push(entry)
  return groups.filter((g) => g.entries.length > 0)
}

/** "No matches" shows only for an empty list whose kept answer is the current query's. */
export function showNoMatches(entries: readonly PaletteEntry[], result: SearchResult | null, query: string): boolean {
  return entries.length === 0 && result !== null && result.query === query.trim()
}

/** One step of the active entry, wrapping round; -1 for an empty list. */
export function stepActive(index: number, count: number, step: 1 | -1): number {
  if (count === 0) return -1
  return (((index + step) % count) + count) % count
}

/** The active index held within a list that changed length (0 for an empty list). */
export function clampActive(index: number, count: number): number {
  return count === 0 ? 0 : Math.min(Math.max(index, 0), count - 1)
}

interface RunEntryDeps {
  nav: NavStore
  selection: SelectionStore
  scrollToNote(date: string): void
}

/** What an entry does once the palette has closed. */
export function runPaletteEntry(entry: PaletteEntry, deps: RunEntryDeps): void {
  const nav = deps.nav.getState()
  switch (entry.kind) {
    case 'date':
      nav.goToDate(entry.date)
      return
    case 'command':
      entry.command.run()
      return
    case 'task':
      if (entry.hit.date) nav.goToDate(entry.hit.date)
      else nav.setView('unscheduled')
      deps.selection.getState().reveal(entry.hit.id)
      return
    case 'note':
      nav.goToDate(entry.hit.date)
      deps.scrollToNote(entry.hit.date)
      return
  }
}

const NOTE_SCROLL_INTERVAL_MS = 50
const NOTE_SCROLL_RETRIES = 40

/**
 * Scrolls the note heading of a day page ("qy-note-" and the date) to the top of its scroll
 * area; when it is not on the page yet, tries again every 50 ms, at most 40 more times. Answers a
 * function that stops the retries.
 */
export function scrollToNote(date: string, doc: Document = document): () => void {
  let tries = 0
  let timer: ReturnType<typeof setTimeout> | null = null
  let release = () => {}
  const attempt = () => {
    timer = null
    const heading = doc.getElementById(`qy-note-${date}`)
    if (heading) {
      heading.scrollIntoView({ block: 'start' })
      release = holdNoteInPlace(date, heading, doc)
      return
    }
    if (tries++ < NOTE_SCROLL_RETRIES) timer = setTimeout(attempt, NOTE_SCROLL_INTERVAL_MS)
  }
  attempt()
  return () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
    release()
  }
}

/** How long the note heading is kept where it was scrolled while the page around it settles. */
const NOTE_HOLD_MS = 2000

/**
 * The day page may still change height once the heading is in place (the note's editor takes over
 * from its static view and is a few pixels taller): while the page settles, each change of its
 * height scrolls the heading back into place, until the user scrolls or NOTE_HOLD_MS have passed.
 */
function holdNoteInPlace(date: string, heading: HTMLElement, doc: Document): () => void {
  const area = heading.closest<HTMLElement>('.qy-viewarea')
  const view = doc.defaultView
  if (!area || !view || typeof view.ResizeObserver !== 'function') return () => {}
  let placed = area.scrollTop
  const observer = new view.ResizeObserver(() => {
    if (area.scrollTop !== placed) return stop()
    doc.getElementById(`qy-note-${date}`)?.scrollIntoView({ block: 'start' })
    placed = area.scrollTop
  })
  for (const child of Array.from(area.children)) observer.observe(child)
  const timer = view.setTimeout(() => stop(), NOTE_HOLD_MS)
  function stop() {
    observer.disconnect()
    view?.clearTimeout(timer)
  }
  return stop
}
