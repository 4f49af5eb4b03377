// The note's wiring into the page, done when the note view's module loads: its context is the
// chosen backend and the day cache, and closing, quitting and relaunching save pending notes.
import { provideFlushAllAutosaves } from '../actions'
import { backend, dayCache } from '../data'
import { flushAllAutosaves } from './autosave'
import { setPageNoteContext } from './context'

setPageNoteContext({ backend, refreshDay: (date) => dayCache.refreshDay(date) })
provideFlushAllAutosaves(flushAllAutosaves)
