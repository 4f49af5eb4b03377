// What the shell shows and starts beyond its own parts. Views and facilities that live in their own
// areas plug in here; a slot left empty draws nothing, a missing facility is skipped.
import type { ComponentType } from 'react'
import type { Settings } from '../backend/records'
import type { ModuleLoader } from '../components/moduleLoader'
import { InterimDayList } from './InterimDayList'

export interface AppSlots {
  /** The page of the day view. */
  day: ComponentType
  upcoming?: ComponentType
  unscheduled?: ComponentType
  routines?: ComponentType
  /** The settings view's module, loaded right after the shell mounts. */
  settings?: ModuleLoader<{ SettingsView: ComponentType }>
  /** The connection dialog's module, loaded right after the shell mounts; it draws nothing until opened. */
  connect?: ModuleLoader<{ ConnectDialog: ComponentType }>
  /** The activity panel: a third column from 900 px, an overlay below. */
  activityPanel?: ComponentType
  updateNotice?: ComponentType
  supportNotice?: ComponentType
  /** Always mounted, outside the inert root. */
  palette?: ComponentType
  /** Keyed by the showing, so each showing starts afresh. */
  onboarding?: ComponentType<{ open: boolean; onClose(): void }>
}

export interface AppFacilities {
  watchSupport?(updateFinished: Promise<void>): () => void
  startUpdates?(settings: Settings): Promise<unknown>
  shouldShowOnboarding?(settings: Settings): boolean
  /** The handler of `app.quit`. */
  quitApp?(): unknown
  /** Desktop only: the title-bar drag and double-click; answers its remover. */
  installTitleBarDrag?(): () => void
  /** Desktop only: the application menu. */
  installAppMenu?(): unknown
  /** Desktop only: the window's close hook. */
  installWindowHooks?(): unknown
  /** The trackpad swipe between days on the main column; answers its remover. */
  installSwipe?(element: HTMLElement): () => void
}

export const appSlots: AppSlots = {
  day: InterimDayList,
}

export const appFacilities: AppFacilities = {}
