// The routines view's logic: summaries, day masks and the editor's rules.
export * from './cadence'
