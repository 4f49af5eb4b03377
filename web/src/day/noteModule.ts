// The note view's module (the editor and everything it needs), loaded apart from the page's entry:
// the boot starts loading it, the day page draws its groups once it is there.
import { createModuleLoader } from '../components/moduleLoader'

export type NoteModule = typeof import('../note/NoteView')

export const noteModule = createModuleLoader<NoteModule>('note', () => import('../note/NoteView'))
