// Whether the command palette is open.
import { createStore, type StoreApi } from 'zustand/vanilla'

interface PaletteState {
  open: boolean
  setOpen(open: boolean): void
  toggle(): void
}

type PaletteStore = StoreApi<PaletteState>

function createPaletteStore(): PaletteStore {
  return createStore<PaletteState>()((set, get) => ({
    open: false,
    setOpen(open) {
      if (get().open !== open) set({ open })
    },
    toggle() {
      set({ open: !get().open })
    },
  }))
}

export const paletteStore: PaletteStore = createPaletteStore()

