// The assistant connection dialog's logic.
export * from './text'
