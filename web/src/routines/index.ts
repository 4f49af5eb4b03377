// The routines view.
export { RoutinesView } from './RoutinesView'
