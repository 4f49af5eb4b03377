// Where the user is: the view, the day it shows, the calendar's month and today's date.
import { createStore, type StoreApi } from 'zustand/vanilla'
import { addDays, addMonths, isMonth, monthOf, systemClock, todayOf, type Clock } from '../calendar'

export type View = 'day' | 'upcoming' | 'unscheduled' | 'routines' | 'settings'

export interface NavState {
  view: View
  /** The day shown by the day view. */
  date: string
  /** The month shown by the calendar, "YYYY-MM". */
  calMonth: string
  today: string
  /** The view to return to when settings close. */
  back: View | null

  goToDate(date: string): void
  goToday(): void
  stepDay(n: number): void
  stepMonth(n: number): void
  showMonth(month: string): void
  setView(view: View): void
  openSettings(): void
  closeSettings(): void
  toggleSettings(): void
  /** Re-reads today; a day view on the old today moves along to the new one. */
  syncToday(now?: Date): void
}

export type NavStore = StoreApi<NavState>

export type ViewContext =
  | { kind: 'day'; date: string }
  | { kind: 'upcoming' }
  | { kind: 'unscheduled' }
  | { kind: 'routines' }
  | { kind: 'none' }

export function viewContext(state: Pick<NavState, 'view' | 'date'>): ViewContext {
  switch (state.view) {
    case 'day':
      return { kind: 'day', date: state.date }
    case 'upcoming':
    case 'unscheduled':
    case 'routines':
      return { kind: state.view }
    default:
      return { kind: 'none' }
  }
}

export function createNavStore(clock: Clock = systemClock): NavStore {
  const today = todayOf(clock)
  return createStore<NavState>()((set, get) => ({
    view: 'day',
    date: today,
    calMonth: monthOf(today),
    today,
    back: null,

    goToDate(date) {
      set({ view: 'day', date, calMonth: monthOf(date), back: null })
    },
    goToday() {
      get().goToDate(get().today)
    },
    stepDay(n) {
      get().goToDate(addDays(get().date, n))
    },
    stepMonth(n) {
      set({ calMonth: addMonths(get().calMonth, n) })
    },
    showMonth(month) {
      if (isMonth(month)) set({ calMonth: month })
    },
    setView(view) {
      if (view === 'settings') get().openSettings()
      else set({ view, back: null })
    },
    openSettings() {
      const s = get()
      if (s.view !== 'settings') set({ view: 'settings', back: s.view })
    },
    closeSettings() {
      const s = get()
      if (s.view !== 'settings') return
      if (s.back) set({ view: s.back, back: null })
      else s.goToday()
    },
    toggleSettings() {
      const s = get()
      if (s.view === 'settings') s.closeSettings()
      else s.openSettings()
    },
    syncToday(now) {
      const s = get()
      const next = todayOf(now ?? clock)
      if (next === s.today) return
      const onOldToday = s.date === s.today && (s.view === 'day' || (s.view === 'settings' && s.back === 'day'))
      if (onOldToday) set({ today: next, date: next, calMonth: monthOf(next) })
      else set({ today: next })
    },
  }))
}

export const navStore: NavStore = createNavStore()

