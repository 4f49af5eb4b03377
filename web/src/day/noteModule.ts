// The note view's module (the editor and everything it needs), loaded apart from the page's entry.
// The entry document preloads its file beside the entry's own, the boot starts its load, and a day
// page draws its groups only once it is there (until then the page shows its header alone).
import { createModuleLoader } from '../components/moduleLoader'

export type NoteModule = typeof import('../note/NoteView')

export const noteModule = createModuleLoader<NoteModule>('note', () => import('../note/NoteView'))
