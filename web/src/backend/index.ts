// Records, errors, the Backend interface and its building blocks. The chosen Backend instance is
// in ./instance (it loads asynchronously); import it from there.
export * from './records'
export * from './errors'
export * from './types'
export * from './commands'
export * from './bridge'
export * from './desktop'
export * from './choose'
export { isDesktop, inDesktopProgram, isMac, urlParams, APP_SCHEME } from './env'
export * from './shell'
