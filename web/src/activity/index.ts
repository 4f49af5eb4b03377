// The activity panel's layout logic; the data lives in data/activity.ts.
export { ActivityPanel } from './ActivityPanel'
