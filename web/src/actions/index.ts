// Named actions, keyboard shortcuts and their glyphs, swipe, the application menu and the window
// hooks.
export * from './names'
export * from './registry'
export * from './shortcuts'
export * from './glyphs'
export * from './keys'
export * from './navigation'
export * from './swipe'
export * from './menuTemplate'
export * from './appMenu'
export * from './windowHooks'
export * from './app'
