// What a note view needs of the page: the backend (to save and to read days) and the day cache's
// refresh. A provider may hand in other ones (tests, previews); the page's own are the default.
import { createContext, useContext } from 'react'
import type { Backend, NoteSaveResult } from '../backend'
import type { AutosaveOptions, SaveResult } from './autosave'

export interface NoteContextValue {
  backend: Pick<Backend, 'noteSave' | 'dayGet'>
  refreshDay: (date: string) => unknown
}

/** The note context in force below a provider (`<noteContext.Provider value={…}>`). */
export const noteContext = createContext<NoteContextValue | null>(null)

let pageContext: NoteContextValue | null = null

/** Sets the page's own note context (the real backend and day cache). */
export function setPageNoteContext(value: NoteContextValue): void {
  pageContext = value
}

/** The context in force: the nearest provider's, else the page's own. */
export function useNoteContext(): NoteContextValue {
  const provided = useContext(noteContext)
  const value = provided ?? pageContext
  if (!value) throw new Error('no note context: the page sets one before views mount')
  return value
}

/** The core's answer as the autosave controller reads it. */
function toSaveResult(result: NoteSaveResult): SaveResult {
  return result.status === 'saved'
    ? { status: 'saved', stored: { content: result.note.contentMd, rev: result.note.rev } }
    : { status: 'conflict', stored: { content: result.current.contentMd, rev: result.current.rev } }
}

/** How the note of `date` is saved, and what follows a save (the day is read again, not awaited). */
export function noteSaveAdapter(context: NoteContextValue, date: string): Pick<AutosaveOptions, 'save' | 'onSaved'> {
  return {
    save: async (content, rev) => toSaveResult(await context.backend.noteSave(date, content, rev)),
    onSaved: () => {
      try {
        void Promise.resolve(context.refreshDay(date)).catch(() => {})
      } catch {
        // A failed reload keeps what the page shows.
      }
    },
  }
}
