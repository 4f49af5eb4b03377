// The bar at the bottom of the main column: motto, date, and the view's count (read from the
// caches only; an unknown count keeps its room but is invisible).
import { useStore } from 'zustand'
import { dottedDate } from '../calendar'
import { dayCache, listStore, upcomingRange } from '../data'
import { dayCounts } from '../day'
import { useT } from '../i18n'
import { navStore } from '../stores'

const openCount = (list: { status: string }[]) => list.filter((t) => t.status === 'todo').length

function useCountText(): string | null {
  const t = useT()
  const view = useStore(navStore, (s) => s.view)
  const date = useStore(navStore, (s) => s.date)
  const today = useStore(navStore, (s) => s.today)
  const day = dayCache.useCachedDay(date)
  const range = listStore.useCachedTaskList(upcomingRange(today))
  const overdue = listStore.useCachedTaskList({ kind: 'overdue' })
  const unscheduled = listStore.useCachedTaskList({ kind: 'unscheduled' })
  const routines = listStore.useCachedRoutines()
  switch (view) {
    case 'day': {
      if (!day) return null
      const { done, total } = dayCounts(day)
      return t('footer.done', { done, total })
    }
    case 'upcoming':
      return range && overdue ? t('list.open', { n: openCount(range) + openCount(overdue) }) : null
    case 'unscheduled':
      return unscheduled ? t('list.open', { n: openCount(unscheduled) }) : null
    case 'routines':
      if (!routines) return null
      return routines.length === 1 ? t('list.routineCountOne') : t('list.routineCount', { n: routines.length })
    default:
      return null
  }
}

export function StatusBar() {
  const t = useT()
  const view = useStore(navStore, (s) => s.view)
  const shown = useStore(navStore, (s) => (s.view === 'day' ? s.date : s.today))
  const count = useCountText()
  return (
    <footer className="vn-statusbar qy-statusbar">
      <span className="vn-label">{t('footer.motto')}</span>
      <span className="vn-label">{dottedDate(shown)}</span>
      {view !== 'settings' ? (
        <span className="vn-label" aria-hidden={count === null || undefined} style={count === null ? { visibility: 'hidden' } : undefined}>
          {count ?? '\u00a0'}
        </span>
      ) : null}
    </footer>
  )
}
