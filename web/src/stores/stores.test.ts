import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fixedClock, parseStamp, systemClock } from '../calendar'
import { createClockStore, isNow } from './clock'
import { msUntilAfterMidnight, msUntilNextMinute, startClockDriver } from './clockDriver'
import { createNavStore, viewContext } from './nav'
import { createSelectionStore, resetSelectionOnViewChange } from './selection'
import { createToastStore } from './toast'

describe('navigation store', () => {
  it('starts on today and moves between days, months and views', () => {
    const nav = createNavStore(fixedClock('2026-11-16 09:00'))
    const s = () => nav.getState()
    expect(s()).toMatchObject({ view: 'day', date: '2026-11-16', calMonth: '2026-11', today: '2026-11-16', back: null })
    s().stepDay(-16)
    expect(s()).toMatchObject({ date: '2026-10-31', calMonth: '2026-10' })
    s().stepMonth(3)
    expect(s().calMonth).toBe('2027-01')
    s().showMonth('2026-13')
    expect(s().calMonth).toBe('2027-01')
    s().showMonth('2025-02')
    expect(s().calMonth).toBe('2025-02')
    s().setView('upcoming')
    expect(viewContext(s())).toEqual({ kind: 'upcoming' })
    s().goToday()
    expect(viewContext(s())).toEqual({ kind: 'day', date: '2026-11-16' })
  })

  it('returns from settings to where it was opened', () => {
    const nav = createNavStore(fixedClock('2026-11-16 09:00'))
    const s = () => nav.getState()
    s().setView('routines')
    s().setView('settings')
    expect(s()).toMatchObject({ view: 'settings', back: 'routines' })
    expect(viewContext(s())).toEqual({ kind: 'none' })
    s().openSettings() // already there: keeps the way back
    expect(s().back).toBe('routines')
    s().toggleSettings()
    expect(s()).toMatchObject({ view: 'routines', back: null })
    s().closeSettings() // not in settings: nothing
    expect(s().view).toBe('routines')
    nav.setState({ view: 'settings', back: null })
    s().closeSettings()
    expect(s()).toMatchObject({ view: 'day', date: '2026-11-16' })
  })

  it.each([
    // view, shown date, back, expected date after midnight
    ['day', '2026-11-16', null, '2026-11-17'],
    ['day', '2026-11-20', null, '2026-11-20'],
    ['settings', '2026-11-16', 'day', '2026-11-17'],
    ['settings', '2026-11-16', 'upcoming', '2026-11-16'],
    ['upcoming', '2026-11-16', null, '2026-11-16'],
  ] as const)('syncToday from %s on %s (back %s) shows %s', (view, date, back, expected) => {
    const clock = fixedClock('2026-11-16 23:59')
    const nav = createNavStore(clock)
    nav.setState({ view, date, back, calMonth: date.slice(0, 7) })
    clock.set('2026-11-17 00:00:01')
    nav.getState().syncToday()
    expect(nav.getState()).toMatchObject({ today: '2026-11-17', date: expected, view })
  })
})

describe('selection store', () => {
  let now = 0
  const make = () => createSelectionStore(() => now)
  beforeEach(() => {
    now = 1_000_000
  })

  it.each([
    // old order, selected, new order, selected after
    [['a', 'b', 'c'], 'b', ['a', 'b', 'c', 'd'], 'b'],
    [['a', 'b', 'c'], 'b', ['a', 'c'], 'c'],
    [['a', 'b', 'c'], 'c', ['a', 'b'], 'b'],
    [['a', 'b', 'c'], 'a', ['x', 'y'], 'x'],
    [['a', 'b', 'c'], 'b', [], null],
    [['a', 'b'], 'z', ['a'], null],
    [['a', 'b'], null, ['b'], null],
  ])('setOrder from %j with %s selected to %j selects %s', (old, selected, ids, expected) => {
    const store = make()
    store.setState({ order: old, selected })
    store.getState().setOrder(ids)
    expect(store.getState()).toMatchObject({ order: ids, selected: expected })
  })

  it('ignores an unchanged order', () => {
    const store = make()
    store.getState().setOrder(['a', 'b'])
    const before = store.getState()
    store.getState().setOrder(['a', 'b'])
    expect(store.getState()).toBe(before)
  })

  it('selects a revealed row that shows up within 3 s, not later', () => {
    const store = make()
    store.getState().setOrder(['a'])
    store.getState().reveal('n')
    expect(store.getState().selected).toBeNull()
    now += 2000
    store.getState().setOrder(['a', 'n'])
    expect(store.getState()).toMatchObject({ selected: 'n', pending: null })

    const late = make()
    late.getState().setOrder(['a'])
    late.getState().reveal('n')
    now += 3500
    late.getState().setOrder(['a', 'n'])
    expect(late.getState().selected).toBeNull()
  })

  it('selects a revealed row at once when it is already shown', () => {
    const store = make()
    store.getState().setOrder(['a', 'b'])
    store.getState().reveal('b')
    expect(store.getState().selected).toBe('b')
  })

  it('steps through rows, clamped, from nothing to the first or the last', () => {
    const store = make()
    store.getState().step(1)
    expect(store.getState().selected).toBeNull()
    store.getState().setOrder(['a', 'b', 'c'])
    store.getState().step(1)
    expect(store.getState().selected).toBe('a')
    store.getState().step(5)
    expect(store.getState().selected).toBe('c')
    store.getState().select(null)
    store.getState().step(-1)
    expect(store.getState().selected).toBe('c')
    store.getState().step(-1)
    expect(store.getState().selected).toBe('b')
  })

  it('reset keeps only a fresh pending reveal', () => {
    const store = make()
    store.setState({ selected: 'a', editing: 'a', order: ['a'], commitEdit: () => {} })
    store.getState().reveal('x')
    now += 1000
    store.getState().reset()
    expect(store.getState()).toMatchObject({ selected: null, editing: null, order: [], commitEdit: null })
    expect(store.getState().pending?.id).toBe('x')
    now += 2500
    store.getState().reset()
    expect(store.getState().pending).toBeNull()
  })

  describe('opening a row', () => {
    // The open editor's commit closes it, as an editor's does, unless it refuses (a title to fix).
    const cases: { what: string; editing: string | null; refuses?: boolean; open: string; select?: boolean; commits: number; after: { editing: string | null; selected: string | null }; opened: boolean }[] = [
      { what: 'with no editor open', editing: null, open: 'b', commits: 0, after: { editing: 'b', selected: null }, opened: true },
      { what: 'saves another row’s editor first', editing: 'a', open: 'b', commits: 1, after: { editing: 'b', selected: null }, opened: true },
      { what: 'and selects it when asked', editing: 'a', open: 'b', select: true, commits: 1, after: { editing: 'b', selected: 'b' }, opened: true },
      { what: 'keeps an editor that refuses to close, and neither opens nor selects', editing: 'a', refuses: true, open: 'b', select: true, commits: 1, after: { editing: 'a', selected: null }, opened: false },
      { what: 'leaves the row’s own open editor alone', editing: 'b', refuses: true, open: 'b', commits: 0, after: { editing: 'b', selected: null }, opened: true },
    ]
    it.each(cases)('$what', (c) => {
      const store = make()
      const commit = vi.fn(() => {
        if (c.refuses) return false
        store.getState().edit(null)
        return true
      })
      store.setState({ editing: c.editing, commitEdit: c.editing === null ? null : commit })
      expect(store.getState().openRow(c.open, { select: c.select })).toBe(c.opened)
      expect(commit).toHaveBeenCalledTimes(c.commits)
      expect(store.getState()).toMatchObject(c.after)
    })
  })

  it('saves the editor and clears the selection when the view changes', () => {
    const nav = createNavStore(fixedClock('2026-11-16 09:00'))
    const store = make()
    const commit = vi.fn()
    store.setState({ selected: 'a', editing: 'a', order: ['a'], commitEdit: commit })
    const stop = resetSelectionOnViewChange(nav, store)
    nav.getState().stepDay(1) // same view: nothing
    expect(store.getState().selected).toBe('a')
    nav.getState().setView('upcoming')
    expect(commit).toHaveBeenCalledTimes(1)
    expect(store.getState()).toMatchObject({ selected: null, editing: null, commitEdit: null })
    stop()
  })
})

describe('toast store', () => {
  it('shows one toast at a time and ignores a stale dismiss', () => {
    const toasts = createToastStore()
    const first = toasts.getState().show({ message: 'one' })
    const second = toasts.getState().show({ message: 'two', duration: 100 })
    expect([first, second]).toEqual([1, 2])
    toasts.getState().dismiss(first)
    expect(toasts.getState().current).toMatchObject({ id: 2, message: 'two', duration: 100 })
    toasts.getState().dismiss()
    expect(toasts.getState().current).toBeNull()
  })
})

describe('clock store', () => {
  it('stores only changes', () => {
    const clock = fixedClock('2026-11-16 09:30:10')
    const clocks = createClockStore(clock)
    expect(clocks.getState()).toMatchObject({ date: '2026-11-16', minute: 570 })
    const listener = vi.fn()
    clocks.subscribe(listener)
    clock.set('2026-11-16 09:30:50')
    clocks.getState().tick()
    expect(listener).not.toHaveBeenCalled()
    clocks.getState().tick(parseStamp('2026-11-17 00:00'))
    expect(clocks.getState()).toMatchObject({ date: '2026-11-17', minute: 0 })
  })

  const at = (minute: number) => ({ date: '2026-11-16', minute })
  const task = (startTime: string | null, endTime: string | null = null, status: 'todo' | 'done' = 'todo') => ({
    status,
    startTime,
    endTime,
    scheduledDate: '2026-11-16',
  })
  it.each([
    [task('09:00', '10:00'), 540, true],
    [task('09:00', '10:00'), 600, false],
    [task('09:00', '10:00'), 539, false],
    [task('09:00'), 599, true],
    [task('09:00'), 600, false],
    [task('09:00', '08:00'), 599, true], // an end before the start counts as none
    [task('23:30'), 1439, true],
    [task('23:30'), 1409, false],
    [task(null), 600, false],
    [task('09:00', '10:00', 'done'), 560, false],
    [{ ...task('09:00', '10:00'), scheduledDate: '2026-11-17' }, 560, false],
  ])('isNow(%j at minute %i) is %s', (t, minute, expected) => {
    expect(isNow(t, at(minute))).toBe(expected)
  })
})

describe('clock driver', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  function setup(start: string) {
    vi.setSystemTime(parseStamp(start))
    const nav = createNavStore(systemClock)
    const clocks = createClockStore(systemClock)
    const dayCache = { revalidateVisible: vi.fn(), invalidateAll: vi.fn() }
    const win = new EventTarget()
    const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState })
    const stop = startClockDriver(nav, dayCache, systemClock, clocks, {
      window: win as unknown as Window,
      document: doc as unknown as Document,
    })
    return { nav, clocks, dayCache, win, doc, stop }
  }

  it('moves the view on the old today at midnight, and reloads the days', () => {
    const { nav, dayCache, stop } = setup('2026-11-16 23:59:30')
    vi.advanceTimersByTime(30_000)
    expect(nav.getState().today).toBe('2026-11-16') // 00:00:00: not yet
    vi.advanceTimersByTime(1000)
    expect(nav.getState()).toMatchObject({ today: '2026-11-17', date: '2026-11-17', calMonth: '2026-11' })
    expect(dayCache.invalidateAll).toHaveBeenCalledTimes(1)
    stop()
  })

  it('leaves another date alone at midnight', () => {
    const { nav, stop } = setup('2026-11-30 23:59:30')
    nav.getState().goToDate('2026-12-04')
    vi.advanceTimersByTime(31_000)
    expect(nav.getState()).toMatchObject({ today: '2026-12-01', date: '2026-12-04', view: 'day' })
    stop()
  })

  it('keeps following midnights', () => {
    const { nav, stop } = setup('2026-11-16 12:00')
    vi.advanceTimersByTime(3 * 24 * 3600_000)
    expect(nav.getState()).toMatchObject({ today: '2026-11-19', date: '2026-11-19' })
    stop()
  })

  it('ticks the minute on the minute', () => {
    const { clocks, stop } = setup('2026-11-16 09:15:45')
    expect(clocks.getState().minute).toBe(555)
    vi.advanceTimersByTime(14_999)
    expect(clocks.getState().minute).toBe(555)
    vi.advanceTimersByTime(1)
    expect(clocks.getState().minute).toBe(556)
    vi.advanceTimersByTime(120_000)
    expect(clocks.getState().minute).toBe(558)
    stop()
  })

  it('catches up on focus and visibility after a sleep through midnight', () => {
    const { nav, clocks, dayCache, win, doc, stop } = setup('2026-11-16 22:00')
    // The computer sleeps: time jumps without the timers running.
    vi.setSystemTime(parseStamp('2026-11-17 07:10'))
    win.dispatchEvent(new Event('focus'))
    expect(nav.getState()).toMatchObject({ today: '2026-11-17', date: '2026-11-17' })
    expect(clocks.getState()).toMatchObject({ date: '2026-11-17', minute: 430 })
    expect(dayCache.invalidateAll).toHaveBeenCalledTimes(1)
    expect(dayCache.revalidateVisible).toHaveBeenCalledTimes(1)

    doc.visibilityState = 'hidden'
    doc.dispatchEvent(new Event('visibilitychange'))
    expect(dayCache.revalidateVisible).toHaveBeenCalledTimes(1)
    doc.visibilityState = 'visible'
    doc.dispatchEvent(new Event('visibilitychange'))
    expect(dayCache.revalidateVisible).toHaveBeenCalledTimes(2)
    stop()
  })

  it('stops every timer, listener and subscription', () => {
    const { nav, dayCache, win, stop } = setup('2026-11-16 23:59:30')
    stop()
    expect(vi.getTimerCount()).toBe(0)
    win.dispatchEvent(new Event('focus'))
    expect(dayCache.revalidateVisible).not.toHaveBeenCalled()
    nav.getState().syncToday(parseStamp('2026-11-18 10:00'))
    expect(dayCache.invalidateAll).not.toHaveBeenCalled()
  })

  it('computes its waits', () => {
    expect(msUntilAfterMidnight(parseStamp('2026-11-16 23:59:59'))).toBe(2000)
    expect(msUntilAfterMidnight(parseStamp('2026-11-17 00:00:00'))).toBe(24 * 3600_000 + 1000)
    expect(msUntilAfterMidnight(parseStamp('2026-11-17 00:00:01'))).toBe(24 * 3600_000)
    expect(msUntilNextMinute(new Date(2026, 10, 16, 9, 0, 59, 999))).toBe(1)
    expect(msUntilNextMinute(new Date(2026, 10, 16, 9, 0, 0, 0))).toBe(60000)
  })
})
