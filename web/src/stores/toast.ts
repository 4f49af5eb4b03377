// The one notice on screen.
import { createStore, type StoreApi } from 'zustand/vanilla'

interface ToastAction {
  label: string
  run: () => void
}

export interface Toast {
  message: string
  /** At most the first two are shown. */
  actions?: ToastAction[]
  /** How long it stays, in ms. */
  duration?: number
}

export interface ShownToast extends Toast {
  id: number
}

/** How long a toast stays when it names no duration. */
export const TOAST_DURATION_MS = 5000
/** How many actions a toast shows. */
export const TOAST_MAX_ACTIONS = 2

interface ToastState {
  current: ShownToast | null
  show(toast: Toast): number
  dismiss(id?: number): void
}

export type ToastStore = StoreApi<ToastState>

export function createToastStore(): ToastStore {
  let lastId = 0
  return createStore<ToastState>()((set, get) => ({
    current: null,
    show(toast) {
      const id = ++lastId
      set({ current: { ...toast, id } })
      return id
    },
    dismiss(id) {
      const current = get().current
      if (!current) return
      if (id === undefined || current.id === id) set({ current: null })
    },
  }))
}

export const toastStore: ToastStore = createToastStore()

/** Shows a toast (replacing the one on screen) and answers its id. */
export function notify(toast: Toast): number {
  return toastStore.getState().show(toast)
}

