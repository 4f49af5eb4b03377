// The root of the page: sidebar, main column (title bar, views, notices, toast, status bar) and
// the activity panel, and everything that runs for the life of the page.
import { memo, useEffect, useRef, useState, type ComponentType } from 'react'
import { useStore } from 'zustand'
import { registerNavigationActions, registerRootActions, useDesktopIntegration, useKeyboardShortcuts, useSwipeNavigation } from '../actions'
import { isDesktop, isMac } from '../backend'
import { backendChoice } from '../backend/instance'
import { PageSwitch, ToastView } from '../components'
import {
  activityStore,
  backend,
  closeSettingsView,
  dataActions,
  dayCache,
  loadSettings,
  openSettingsView,
  taskActions,
  toggleSettingsView,
  useActivitySync,
} from '../data'
import { localeStore } from '../i18n'
import { onboardingStore } from '../onboarding'
import { paletteStore } from '../palette'
import { Sidebar } from '../sidebar'
import { navStore, resetSelectionOnViewChange, useClockDriver, type View } from '../stores'
import { CornerButton } from './CornerButton'
import { DayNav } from './DayNav'
import { appFacilities, appSlots, type AppFacilities, type AppSlots } from './slots'
import { runStartupChain } from './startup'
import { StatusBar } from './StatusBar'
import './layout.css'

const nextFrame = (fn: () => void) => {
  const id = requestAnimationFrame(fn)
  return () => cancelAnimationFrame(id)
}

/** Registers the actions the shell owns for the life of the page; answers their remover. */
function registerShellActions(): () => void {
  const removers = [
    registerNavigationActions(navStore, { open: openSettingsView, close: closeSettingsView, toggle: toggleSettingsView }),
    resetSelectionOnViewChange(navStore),
    registerRootActions({
      undo: () => taskActions.undo(),
      redo: () => taskActions.redo(),
      backup: () => dataActions.backup(),
      exportMarkdown: () => dataActions.exportMarkdown(),
      exportJson: () => dataActions.exportJson(),
      revealNotices: () => dataActions.revealNotices(),
    }),
  ]
  return () => {
    for (const remove of removers.reverse()) remove()
  }
}

// Memoized: the root re-renders when the palette or the onboarding opens, and the page under it
// (hundreds of rows with layout tracking) must not render again for that.
const ViewArea = memo(function ViewArea({ slots }: { slots: AppSlots }) {
  const view = useStore(navStore, (s) => s.view)
  const date = useStore(navStore, (s) => s.date)
  const area = useRef<HTMLDivElement>(null)
  // Whether the area is scrolled, as its scroll events last said. A new page starts at the top,
  // but the position is set only when the area is scrolled: setting it makes the engine lay out
  // the new page at once, before the frame that would lay it out anyway.
  const scrolled = useRef(false)
  const Settings = slots.settings?.use()?.SettingsView
  useEffect(() => {
    if (area.current && scrolled.current) {
      area.current.scrollTop = 0
      scrolled.current = false
    }
  }, [view, date])
  const pages: Record<View, ComponentType | undefined> = {
    day: slots.day,
    upcoming: slots.upcoming,
    unscheduled: slots.unscheduled,
    routines: slots.routines,
    settings: Settings,
  }
  const Page = pages[view]
  return (
    <div ref={area} className="qy-viewarea" data-view={view} onScroll={(e) => (scrolled.current = e.currentTarget.scrollTop > 0)}>
      <PageSwitch switchKey={view} className="qy-viewarea__page">
        {Page ? <Page /> : null}
      </PageSwitch>
    </div>
  )
})
const MemoSidebar = memo(Sidebar)

interface AppProps {
  slots?: AppSlots
  facilities?: AppFacilities
}

export function App({ slots = appSlots, facilities = appFacilities }: AppProps) {
  const [main, setMain] = useState<HTMLDivElement | null>(null)
  const paletteOpen = useStore(paletteStore, (s) => s.open)
  const onboarding = useStore(onboardingStore, (s) => s)
  const dayView = useStore(navStore, (s) => s.view === 'day')

  useEffect(() => registerShellActions(), [])

  // The introduction is offered only where there is a dialog to show it in.
  const hasOnboarding = !!slots.onboarding
  useEffect(
    () =>
      runStartupChain({
        loadSettings,
        watchSupport: facilities.watchSupport,
        startUpdates: facilities.startUpdates,
        shouldShowOnboarding: hasOnboarding ? facilities.shouldShowOnboarding : undefined,
        showOnboarding: () => onboardingStore.getState().show(false),
        blocked: () => paletteStore.getState().open || activityStore.store.getState().connectOpen || onboardingStore.getState().open,
        subscribeBlockers: (listener) => {
          const a = paletteStore.subscribe(listener)
          const b = activityStore.store.subscribe(listener)
          return () => {
            a()
            b()
          }
        },
        nextFrame,
      }),
    [facilities, hasOnboarding],
  )

  useEffect(() => {
    for (const loader of [slots.settings, slots.connect]) loader?.load().catch(() => undefined)
  }, [slots])

  // Inside the desktop program: title-bar drag, application menu and close hook.
  useDesktopIntegration(localeStore, navStore)
  useKeyboardShortcuts()
  useSwipeNavigation(main, dayView)
  useClockDriver(dayCache)
  useActivitySync()
  const Connect = slots.connect?.use()?.ConnectDialog

  if (backendChoice.problem) {
    return (
      <main className="qy-problem">
        <p role="alert">{backendChoice.problem}</p>
      </main>
    )
  }

  const { activityPanel: Activity, updateNotice: Update, supportNotice: Support, palette: Palette, onboarding: Onboarding } = slots
  return (
    <>
      <div
        className="qy-app"
        data-native={isDesktop && isMac ? '' : undefined}
        inert={paletteOpen || onboarding.open}
      >
        <MemoSidebar />
        <div ref={setMain} className="qy-main">
          <div className="qy-titlebar qy-main__bar">
            <DayNav />
          </div>
          <ViewArea slots={slots} />
          <div className="qy-slot qy-slot--update">{Update ? <Update /> : null}</div>
          <div className="qy-slot qy-slot--support">{Support ? <Support /> : null}</div>
          <ToastView />
          <StatusBar />
        </div>
        {Activity ? (
          <div className="qy-activity-slot">
            <Activity />
          </div>
        ) : null}
        {Connect ? <Connect /> : null}
        <CornerButton />
      </div>
      {Palette ? <Palette /> : null}
      {Onboarding ? <Onboarding key={onboarding.run} open={onboarding.open} onClose={() => void onboardingStore.getState().close(backend)} /> : null}
    </>
  )
}
