// pickers: what the rest of the page uses.
export { DatePicker } from './DatePicker'
export { TimeField } from './TimeField'
export { timeText } from './timeOptions'
