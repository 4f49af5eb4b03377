// The page's own note context: the chosen backend and the day cache.
import { backend, dayCache } from '../data'
import { setPageNoteContext } from './context'

setPageNoteContext({ backend, refreshDay: (date) => dayCache.refreshDay(date) })
