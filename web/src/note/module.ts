// The note view's module (the editor and everything it needs), loaded apart from the page's entry.
// The entry document preloads its file beside the entry's own, so that it is fetched with the
// page; it is run once the first frame is out (its script would hold that frame back), and a day
// page draws its groups only once it is there (until then the page shows its header alone).
import { markStartup } from '../boot'
import { createModuleLoader } from '../components'
// The note's look is part of the entry's style sheet: it comes with this module, which the entry
// loads, rather than with the view's, which arrives after the first frame.
import './NoteView.css'

export type NoteModule = typeof import('./NoteView')

export const noteModule = createModuleLoader<NoteModule>('note', () =>
  import('./NoteView').then((module) => {
    markStartup('note module loaded')
    return module
  }),
)

/**
 * Starts loading the note's module, unless it is there, in the first task after the next frame
 * (at once where frames do not come). A failure is logged by the loader; the next call tries again.
 */
export function loadNoteModuleAfterFrame(): void {
  if (noteModule.peek()) return
  const load = () => void noteModule.load().catch(() => undefined)
  if (typeof requestAnimationFrame !== 'function') return load()
  requestAnimationFrame(() => setTimeout(load, 0))
}
