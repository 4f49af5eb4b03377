// The command palette: one input over the window that opens a typed date, runs a command by its
// name, or jumps to a search hit. Always mounted; drawn into the body while the palette is open.
import './palette.css'
import '../rows/rows.css'
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { AnimatePresence, motion, useIsPresent } from 'motion/react'
import { Check } from 'lucide-react'
import { useStore } from 'zustand'
import { runAction, useAction } from '../actions'
import { isMac } from '../backend'
import { shortDateLabel } from '../calendar'
import { blurIn, isComposing, isEnterKey, keepFocusOn, scrimPress, useWindowKeys } from '../components'
import { backend, saveSettings, settingsStore, taskActions } from '../data'
import { useLocale, useT } from '../i18n'
import type { Locale } from '../i18n'
import { overlayFade, useReducedMotion } from '../prefs'
import { navStore, selectionStore } from '../stores'
import {
  clampActive,
  createPaletteCommands,
  groupPaletteEntries,
  paletteEntries,
  runPaletteEntry,
  scrollToNote,
  showNoMatches,
  stepActive,
  type PaletteEntry,
} from './entries'
import { cleanNoteSnippet, highlightTerms } from './highlight'
import { paletteStore } from './paletteStore'
import { createPaletteSearch, type PaletteSearch, type PaletteSearchState, type TaskSource } from './search'

const LIST_ID = 'qy-pal-list'
const entryId = (entry: PaletteEntry) => `qy-pal-${entry.id}`

/** The element that had the focus when the palette opened. */
let returnTarget: Element | null = null

/** Puts the focus back where it was before the palette opened, or takes it out of the palette. */
function returnFocus(layer: Element | null): void {
  const target = returnTarget
  returnTarget = null
  const active = document.activeElement
  if (target && target.isConnected && target !== document.body && target instanceof HTMLElement) {
    target.focus({ preventScroll: true })
    if (document.activeElement === target) return
  }
  if (active instanceof HTMLElement && layer?.contains(active)) active.blur()
}

const commands = createPaletteCommands({
  runAction: (name) => runAction(name),
  nav: navStore,
  selection: selectionStore,
  saveSettings: (patch) => saveSettings(patch),
})

export function CommandPalette() {
  const open = useStore(paletteStore, (s) => s.open)
  const layer = useRef<HTMLDivElement | null>(null)
  useAction('palette.toggle', () => paletteStore.getState().toggle())

  // Noted when the store changes, before the page turns inert and loses its focus.
  useEffect(
    () =>
      paletteStore.subscribe((state, previous) => {
        if (state.open && !previous.open) returnTarget = document.activeElement
      }),
    [],
  )

  // However the palette went away: when the focus was left on nothing, the body or the palette,
  // it goes back to where it was.
  useLayoutEffect(() => {
    if (open) return
    const active = document.activeElement
    if (!active || active === document.body || layer.current?.contains(active)) returnFocus(layer.current)
    else returnTarget = null
  }, [open])

  if (typeof document === 'undefined') return null
  return createPortal(<AnimatePresence>{open ? <PaletteLayer key="palette" layerRef={layer} /> : null}</AnimatePresence>, document.body)
}

function close(): void {
  paletteStore.getState().setOpen(false)
}

const IDLE: PaletteSearchState = { text: '', query: '', composing: false, result: null, sources: new Map() }
const noSubscription = () => () => undefined
const idleState = () => IDLE

/**
 * The search of one showing of the palette. It is made by the effect that also stops it, so that
 * a second mount of the same component (StrictMode in development) gets a live one.
 */
function useSearch(): [PaletteSearch | null, PaletteSearchState] {
  const [search, setSearch] = useState<PaletteSearch | null>(null)
  useLayoutEffect(() => {
    const live = createPaletteSearch({
      search: (query, limit) => backend.search(query, limit),
      tasksList: (filter) => backend.tasksList(filter),
      lookup: (id) => taskActions.lookup(id),
    })
    setSearch(live)
    return () => live.dispose()
  }, [])
  const state = useSyncExternalStore(search ? search.subscribe : noSubscription, search ? search.state : idleState)
  return [search, state]
}

function PaletteLayer({ layerRef }: { layerRef: RefObject<HTMLDivElement | null> }) {
  const t = useT()
  const locale = useLocale()
  const reduced = useReducedMotion()
  const present = useIsPresent()
  const today = useStore(navStore, (s) => s.today)
  const theme = useStore(settingsStore, (s) => s.settings.theme)
  const input = useRef<HTMLInputElement>(null)
  const composing = useRef(false)
  const [search, state] = useSearch()
  const { query, result, sources } = state

  const entries = useMemo(
    () => paletteEntries({ query, today, locale, theme, result, commands, mac: isMac }),
    // Entries follow the trimmed query, not every blank typed after it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [query.trim(), today, locale, theme, result],
  )
  const groups = useMemo(() => groupPaletteEntries(entries), [entries])
  const noMatches = showNoMatches(entries, result, query)

  // The active entry: back to the first whenever the query changes, held within the list.
  const [activeAt, setActiveAt] = useState({ query, index: 0 })
  const active = clampActive(activeAt.query === query ? activeAt.index : 0, entries.length)
  const activeEntry = entries[active]
  const setActive = useCallback((index: number) => setActiveAt({ query, index }), [query])

  useLayoutEffect(() => {
    input.current?.focus({ preventScroll: true })
  }, [])

  // Scrolled into view when another entry becomes active (not when the list is rebuilt around it).
  const activeDomId = activeEntry ? entryId(activeEntry) : null
  useLayoutEffect(() => {
    if (activeDomId) document.getElementById(activeDomId)?.scrollIntoView({ block: 'nearest' })
  }, [activeDomId])

  const runEntry = useCallback((entry: PaletteEntry | undefined) => {
    if (!entry) return
    close()
    runPaletteEntry(entry, { nav: navStore, selection: selectionStore, scrollToNote: (date) => void scrollToNote(date) })
  }, [])

  useWindowKeys(present, (e) => {
    e.stopPropagation()
    const field = input.current
    if (field && !layerRef.current?.contains(document.activeElement)) field.focus({ preventScroll: true })
    const composition = composing.current || isComposing(e)
    if (e.key === 'Escape') {
      if (composition) return
      e.preventDefault()
      close()
      return
    }
    if ((e.code === 'KeyK' || e.key.toLowerCase() === 'k') && (isMac ? e.metaKey : e.ctrlKey) && !e.altKey) {
      e.preventDefault()
      close()
      return
    }
    if (e.key === 'Tab') {
      e.preventDefault()
      field?.focus({ preventScroll: true })
      return
    }
    if (composition) return
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault()
      if (entries.length) setActive(stepActive(active, entries.length, e.key === 'ArrowDown' ? 1 : -1))
      return
    }
    if (isEnterKey(e)) {
      e.preventDefault()
      runEntry(activeEntry)
    }
  })

  const fade = overlayFade(reduced)

  return (
    <motion.div
      ref={layerRef}
      className="qy-pal-layer"
      data-leaving={present ? undefined : ''}
      aria-hidden={present ? undefined : true}
      onPointerDown={scrimPress(close, present)}
      {...fade}
    >
      <motion.div className="qy-pal" onMouseDown={keepFocusOn(input)} {...blurIn(reduced)}>
        <div className="qy-pal__field">
          <input
            ref={input}
            className="qy-pal__input"
            type="text"
            role="combobox"
            aria-label={t('palette.label')}
            aria-expanded={entries.length > 0}
            aria-controls={LIST_ID}
            aria-autocomplete="list"
            aria-activedescendant={activeEntry ? entryId(activeEntry) : undefined}
            placeholder={t('palette.placeholder')}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            value={state.text}
            onChange={(e) => search?.input(e.currentTarget.value)}
            onCompositionStart={() => {
              composing.current = true
              search?.compositionStart()
            }}
            onCompositionEnd={(e) => {
              composing.current = false
              search?.compositionEnd(e.currentTarget.value)
            }}
          />
        </div>
        {/* data-answer: the query whose hits are shown (an earlier one's stay until the current answer comes). */}
        <div id={LIST_ID} className="qy-pal__list" role="listbox" aria-label={t('palette.label')} data-answer={result?.query}>
          {groups.map((group) => (
            <div key={group.name} className="qy-pal__group" role="group" aria-labelledby={group.heading ? `qy-pal-h-${group.name}` : undefined}>
              {group.heading ? (
                <div id={`qy-pal-h-${group.name}`} className="qy-pal__heading vn-label" role="presentation">
                  {t(group.heading)}
                </div>
              ) : null}
              {group.entries.map((entry) => (
                <PaletteOption
                  key={entry.id}
                  entry={entry}
                  index={entries.indexOf(entry)}
                  active={entry === activeEntry}
                  query={query}
                  locale={locale}
                  today={today}
                  source={entry.kind === 'task' ? sources.get(entry.hit.id) : undefined}
                  onHover={setActive}
                  onRun={runEntry}
                />
              ))}
            </div>
          ))}
          {noMatches ? <div className="qy-pal__empty">{t('palette.noMatches')}</div> : null}
        </div>
        <div className="qy-pal__foot" aria-hidden="true">
          <span>↵ {t('palette.hintOpen')}</span>
          <span>Esc {t('palette.hintClose')}</span>
        </div>
      </motion.div>
    </motion.div>
  )
}

interface OptionProps {
  entry: PaletteEntry
  index: number
  active: boolean
  query: string
  locale: Locale
  today: string
  source: TaskSource | undefined
  onHover(index: number): void
  onRun(entry: PaletteEntry): void
}

/** Highlighted query terms as text nodes. */
function Highlighted({ text, query }: { text: string; query: string }) {
  return (
    <>
      {highlightTerms(text, query).map((piece, i) =>
        piece.hit ? (
          <mark key={i} className="qy-pal__hit">
            {piece.text}
          </mark>
        ) : (
          piece.text
        ),
      )}
    </>
  )
}

const PaletteOption = memo(function PaletteOption({ entry, index, active, query, locale, today, source, onHover, onRun }: OptionProps) {
  const t = useT()
  let body
  switch (entry.kind) {
    case 'date':
      body = <span className="qy-pal__label">{entry.label}</span>
      break
    case 'command':
      body = (
        <>
          <span className="qy-pal__label">{entry.label}</span>
          {entry.current ? <span className="qy-pal__current vn-label">{t('palette.current')}</span> : null}
          {entry.keys ? <kbd className="qy-pal__keys">{entry.keys}</kbd> : null}
        </>
      )
      break
    case 'task': {
      const done = entry.hit.status === 'done'
      body = (
        <>
          <span className={['qy-check', source === 'routine' ? 'qy-check--round' : ''].filter(Boolean).join(' ')} data-checked={done ? '' : undefined} aria-hidden="true">
            {done ? <Check className="qy-check__mark" size={12} strokeWidth={2} aria-hidden="true" /> : null}
          </span>
          <span className="qy-pal__label qy-pal__title" data-done={done ? '' : undefined}>
            <Highlighted text={entry.hit.title} query={query} />
          </span>
          <span className="qy-pal__date">{entry.hit.date ? shortDateLabel(entry.hit.date, locale, today) : t('palette.noDate')}</span>
        </>
      )
      break
    }
    case 'note':
      body = (
        <>
          <span className="qy-pal__date qy-pal__date--lead">{shortDateLabel(entry.hit.date, locale, today)}</span>
          <span className="qy-pal__label qy-pal__snippet">
            <Highlighted text={cleanNoteSnippet(entry.hit.snippet)} query={query} />
          </span>
        </>
      )
      break
  }
  return (
    <div
      id={entryId(entry)}
      role="option"
      aria-selected={active}
      className="qy-pal__entry"
      data-kind={entry.kind}
      onPointerMove={() => {
        if (!active) onHover(index)
      }}
      onClick={() => onRun(entry)}
    >
      {body}
    </div>
  )
})
