// stores: what the rest of the page uses.
export { clockStore, isNow } from './clock'
export { useClockDriver } from './clockDriver'
export { createNavStore, type NavState, navStore, type NavStore, type View, type ViewContext, viewContext } from './nav'
export { ADD_ROW_ID, type CommitEdit, type CommitExtra, createSelectionStore, resetSelectionOnViewChange, saveOpenEditor, type SelectionState, selectionStore, type SelectionStore } from './selection'
export { createToastStore, notify, type ShownToast, type Toast, TOAST_DURATION_MS, TOAST_MAX_ACTIONS, toastStore, type ToastStore } from './toast'
