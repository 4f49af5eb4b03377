// The three desktop commands that are not Backend methods; the code that needs them calls them here.
import { findBridge, type Bridge } from './bridge'
import { invokeCommand } from './desktop'
import { BackendError } from './errors'
import { IPC } from './codes'

export type ShellCommand = 'app_relaunch' | 'open_link' | 'titlebar_double_click'

/** Runs a shell command; fails with a BackendError ("ipc" when there is no desktop program). */
export function invokeShell(
  command: ShellCommand,
  payload: Record<string, unknown> = {},
  bridge: Bridge | null = findBridge(),
): Promise<unknown> {
  if (!bridge) return Promise.reject(new BackendError(IPC, `${command} needs the Quillary program`))
  return invokeCommand(bridge, command, payload)
}

export const relaunchApp = (bridge?: Bridge | null) => invokeShell('app_relaunch', {}, bridge)
export const openLink = (url: string, bridge?: Bridge | null) => invokeShell('open_link', { url }, bridge)
export const titlebarDoubleClick = (bridge?: Bridge | null) => invokeShell('titlebar_double_click', {}, bridge)
