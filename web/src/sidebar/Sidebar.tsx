// The window's left column: the four views with their counts, and the month calendar.
import type { ComponentType } from 'react'
import { useStore } from 'zustand'
import { CalendarDays, Inbox, Repeat, Sun, type LucideProps } from 'lucide-react'
import { runAction, type ActionName } from '../actions'
import { listStore } from '../data'
import { useT, type CatalogKey } from '../i18n'
import { navStore, type NavState } from '../stores'
import { MonthCalendar } from './MonthCalendar'
import './sidebar.css'

interface NavItem {
  id: string
  label: CatalogKey
  icon: ComponentType<LucideProps>
  action: ActionName
  current(nav: Pick<NavState, 'view' | 'date' | 'today'>): boolean
}

const ITEMS: readonly NavItem[] = [
  { id: 'today', label: 'nav.today', icon: Sun, action: 'nav.today', current: (n) => n.view === 'day' && n.date === n.today },
  { id: 'upcoming', label: 'nav.upcoming', icon: CalendarDays, action: 'view.upcoming', current: (n) => n.view === 'upcoming' },
  { id: 'unscheduled', label: 'nav.unscheduled', icon: Inbox, action: 'view.unscheduled', current: (n) => n.view === 'unscheduled' },
  { id: 'routines', label: 'nav.routines', icon: Repeat, action: 'view.routines', current: (n) => n.view === 'routines' },
]

function NavButton({ item, count, countText }: { item: NavItem; count: number; countText: string }) {
  const t = useT()
  const current = useStore(navStore, (s) => item.current(s))
  const Icon = item.icon
  const describe = count > 0 ? `qy-nav-${item.id}-count` : undefined
  return (
    <li>
      <button
        type="button"
        className="qy-nav__item"
        aria-current={current ? 'page' : undefined}
        aria-describedby={describe}
        onClick={() => runAction(item.action)}
      >
        <Icon size={16} strokeWidth={1.5} aria-hidden="true" />
        <span className="qy-nav__label">{t(item.label)}</span>
        {count > 0 ? (
          <>
            <span className="qy-nav__count" aria-hidden="true">
              {count}
            </span>
            <span id={describe} hidden>
              {countText}
            </span>
          </>
        ) : null}
      </button>
    </li>
  )
}

export function Sidebar() {
  const t = useT()
  const overdue = listStore.useTaskList({ kind: 'overdue' })
  const unscheduled = listStore.useTaskList({ kind: 'unscheduled' })
  const overdueCount = overdue?.length ?? 0
  const openCount = unscheduled?.filter((task) => task.status === 'todo').length ?? 0
  const counts: Record<string, [number, string]> = {
    upcoming: [overdueCount, t('list.overdueCount', { n: overdueCount })],
    unscheduled: [openCount, t('list.open', { n: openCount })],
  }
  return (
    <aside className="qy-sidebar">
      <div className="qy-titlebar qy-sidebar__bar" />
      <nav className="qy-nav" aria-label={t('nav.label')}>
        <ul>
          {ITEMS.map((item) => (
            <NavButton key={item.id} item={item} count={counts[item.id]?.[0] ?? 0} countText={counts[item.id]?.[1] ?? ''} />
          ))}
        </ul>
      </nav>
      <MonthCalendar />
    </aside>
  )
}
