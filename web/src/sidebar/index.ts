// sidebar: what the rest of the page uses.
export { Sidebar } from './Sidebar'
export { calendarMove } from './calendarNav'
