// The buttons at the right end of the main title bar: Today, previous and next day (day view only),
// and the activity toggle.
import { ChevronLeft, ChevronRight, RotateCcwClock } from 'lucide-react'
import { useStore } from 'zustand'
import { AnimatePresence } from 'motion/react'
import { runAction, shortcutFor } from '../actions'
import { ICON, IconButton, Reveal } from '../components'
import { activityStore } from '../data'
import { useT } from '../i18n'
import { navStore } from '../stores'

export function DayNav() {
  const t = useT()
  const dayView = useStore(navStore, (s) => s.view === 'day')
  const away = useStore(navStore, (s) => s.date !== s.today)
  const activityOpen = useStore(activityStore.store, (s) => s.open)
  return (
    <div className="qy-daynav">
      {dayView ? (
        <>
          <AnimatePresence initial={false}>
            {away ? (
              <Reveal key="today" as="button" variant="quick" className="vn-tag vn-tag--quiet" type="button" aria-label={t('day.goToday')} onClick={() => runAction('nav.today')}>
                {t('nav.today')}
              </Reveal>
            ) : null}
          </AnimatePresence>
          <IconButton label={t('day.prev')} shortcut={shortcutFor('nav.prevDay')} onClick={() => runAction('nav.prevDay')}>
            <ChevronLeft {...ICON} />
          </IconButton>
          <IconButton label={t('day.next')} shortcut={shortcutFor('nav.nextDay')} onClick={() => runAction('nav.nextDay')}>
            <ChevronRight {...ICON} />
          </IconButton>
        </>
      ) : null}
      <IconButton label={t('activity.title')} shortcut={shortcutFor('activity.toggle')} pressed={activityOpen} onClick={() => activityStore.toggle()}>
        <RotateCcwClock {...ICON} />
      </IconButton>
    </div>
  )
}
