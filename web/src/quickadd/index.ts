export { parseQuickAdd, parseDateQuery, normalizeQuickAddText } from './parser'
export type { QuickAddResult, QuickAddOptions, Recurrence, Cadence, TimeRange } from './types'
