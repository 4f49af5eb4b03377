// The day note, its light half: autosave, drafts, merging and link opening. Nothing here loads the
// editor; the view itself is ./NoteView (`NoteView`, `SETTLE_MS`, `applyExternalNote`), loaded
// lazily by the day page through the module loader named "note". Markdown conversion is ./reader
// and ./writer, the static rendering ./staticRender.
// flushAllAutosaves(timeoutMs = 2000): saves every note that has unsaved text and settles once all
// those saves have ended, or after the timeout, whichever comes first. It never rejects. Closing
// the window, quitting and relaunching wait for it; a save cut off by the window going keeps its
// draft, which the next start saves.
export {
  AutosaveController,
  DEBOUNCE_MS,
  FLUSH_ALL_TIMEOUT_MS,
  RETRY_MS,
  findAutosaveController,
  flushAllAutosaves,
  getAutosaveController,
  type AutosaveOptions,
  type SaveResult,
  type StoredNote,
} from './autosave'
export { DRAFT_PREFIX, getDraftStorage, listDraftKeys, type Draft } from './drafts'
export { mergeNoteText } from './merge'
export { isOpenableLink, isSafeLinkTarget, openNoteLink, setLinkOpener, type LinkOpener } from './links'
export { useAutosave, type UseAutosave } from './useAutosave'
export { noteContext, noteSaveAdapter, type NoteContextValue } from './context'
export { recoverDrafts, resetDraftRecovery } from './recovery'
export { loadNoteModuleAfterFrame, noteModule, type NoteModule } from './module'
