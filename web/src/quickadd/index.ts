// quickadd: what the rest of the page uses.
export { parseDateQuery, parseQuickAdd } from './parser'
