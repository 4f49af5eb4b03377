// Named actions, keyboard shortcuts and their glyphs, swipe, the application menu and the window
// hooks.
export { registerRootActions, relaunchApp, useDesktopIntegration } from './app'
export { FALLBACK_VERSION } from './appMenu'
export { shortcutFor } from './glyphs'
export { useKeyboardShortcuts } from './keys'
export { ACTION_NAMES, type ActionName } from './names'
export { registerNavigationActions } from './navigation'
export { actionRegistry, type ActionRegistry, createActionRegistry, runAction, useAction } from './registry'
export { useSwipeNavigation } from './swipe'
export { provideFlushAllAutosaves } from './windowHooks'
