// What the shell shows and starts beyond its own parts. Views and facilities that live in their own
// areas plug in here; a slot left empty draws nothing, a missing facility is skipped.
import type { ComponentType } from 'react'
import { isDesktop, urlParams } from '../backend'
import type { Settings } from '../backend'
import { createModuleLoader, type ModuleLoader } from '../components'
import { backend } from '../data'
import { startUpdates, SupportNotice, UpdateNotice, watchSupport } from '../notices'
import { OnboardingDialog, shouldShowOnboarding } from '../onboarding'
import { DayView } from '../day'
import { ActivityPanel } from '../activity'
import { CommandPalette } from '../palette'
import { UnscheduledView, UpcomingView } from '../lists'
import { RoutinesView } from '../routines'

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

/** What the start-up chain starts (each may be left out). */
export interface AppFacilities {
  /** The support watcher, told when the update check has finished; answers its stop function. */
  watchSupport?(updateFinished: Promise<void>): () => void
  /** The update facility's start, once the settings have loaded. */
  startUpdates?(settings: Settings): Promise<unknown>
  /** Whether the introduction is due (asked only when the onboarding slot is filled). */
  shouldShowOnboarding?(settings: Settings): boolean
}

export const appSlots: AppSlots = {
  day: DayView,
  activityPanel: ActivityPanel,
  palette: CommandPalette,
  upcoming: UpcomingView,
  unscheduled: UnscheduledView,
  routines: RoutinesView,
  settings: createModuleLoader('settings', () => import('../settings/SettingsView')),
  connect: createModuleLoader('connect', () => import('../connect/ConnectDialog')),
  updateNotice: UpdateNotice,
  supportNotice: SupportNotice,
  onboarding: OnboardingDialog,
}

export const appFacilities: AppFacilities = {
  watchSupport: (updateFinished) => watchSupport(backend, updateFinished),
  startUpdates: () => startUpdates(backend),
  shouldShowOnboarding: (settings) => shouldShowOnboarding(settings, { isDesktop, urlParams }),
}
