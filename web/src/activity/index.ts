// The activity panel's layout logic; the data lives in data/activity.ts.
export * from './group'
