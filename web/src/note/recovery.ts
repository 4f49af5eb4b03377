// Drafts left by an earlier page (closed or reloaded before a save ended) are saved once per page
// load: each draft's day is read, and its note saved (merged with whatever changed meanwhile).
import { getAutosaveController } from './autosave'
import { noteSaveAdapter, type NoteContextValue } from './context'
import { getDraftStorage, listDraftKeys } from './drafts'

const DATE_RE = /^\d{4}-\d{2}-\d{2}$/

let recovered = false

/** Arms the recovery again, so that the next note view runs it (tests; a page starting over). */
export function resetDraftRecovery(): void {
  recovered = false
}

/** True the first time it is asked on a page load (the recovery runs then). */
export function claimDraftRecovery(): boolean {
  if (recovered) return false
  recovered = true
  return true
}

/** Saves every draft in storage whose note no view holds. Never rejects. */
export async function recoverDrafts(context: NoteContextValue, storage: Storage | null = getDraftStorage()): Promise<void> {
  const dates = listDraftKeys(storage).filter((date) => DATE_RE.test(date))
  await Promise.all(
    dates.map(async (date) => {
      try {
        const day = await context.backend.dayGet(date)
        const controller = getAutosaveController({
          key: date,
          stored: { content: day.note.contentMd, rev: day.note.rev },
          storage,
          ...noteSaveAdapter(context, date),
        })
        if (controller.refs === 0) await controller.flush()
      } catch (err) {
        console.warn(`[note] draft recovery for ${date} failed`, err)
      }
    }),
  )
}
