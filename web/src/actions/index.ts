// Named actions, keyboard shortcuts and their glyphs.
export * from './names'
export * from './registry'
export * from './shortcuts'
export * from './glyphs'
export * from './keys'
export * from './navigation'
