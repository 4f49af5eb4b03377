// app: what the rest of the page uses.
export { App } from './App'
