// Upcoming and Unscheduled: their models, labels and the shared page context.
export * from './group'
export { useListContext, useKeySets } from '../day/context'
