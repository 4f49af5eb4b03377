// The note view's module (the editor and everything it needs), loaded apart from the page's entry:
// the boot starts loading it once the day's rows are drawn; until it is there the note's stand-in
// (NoteSlot) takes the user's press and keys.
import { createModuleLoader } from '../components/moduleLoader'

export type NoteModule = typeof import('../note/NoteView')

export const noteModule = createModuleLoader<NoteModule>('note', () => import('../note/NoteView'))
