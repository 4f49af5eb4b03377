// The day page: its groups and the view.
export { DayView } from './DayView'
export { dayCounts } from './group'
