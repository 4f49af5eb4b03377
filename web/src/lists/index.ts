// The Upcoming and Unscheduled views.
export { UnscheduledView } from './UnscheduledView'
export { UpcomingView } from './UpcomingView'
