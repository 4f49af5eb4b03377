// palette: what the rest of the page uses.
export { CommandPalette } from './CommandPalette'
export { paletteStore } from './paletteStore'
