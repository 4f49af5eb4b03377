// Opening and closing the settings view: closing gives the focus back to where it was when the view
// opened, unless that element has gone or lies inside the settings view itself.
import { navStore } from '../stores'

let returnFocus: HTMLElement | null = null

export function openSettingsView(): void {
  const nav = navStore.getState()
  if (nav.view === 'settings') return
  const active = typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null)
  returnFocus = active && active !== document.body ? active : null
  nav.openSettings()
}

export function closeSettingsView(): void {
  const nav = navStore.getState()
  if (nav.view === 'settings') nav.closeSettings()
  const target = returnFocus
  returnFocus = null
  if (!target || typeof requestAnimationFrame !== 'function') return
  requestAnimationFrame(() => {
    if (target.isConnected && !target.closest('[data-qy-settings]')) target.focus({ preventScroll: true })
  })
}

export function toggleSettingsView(): void {
  if (navStore.getState().view === 'settings') closeSettingsView()
  else openSettingsView()
}
