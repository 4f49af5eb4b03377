// The page's in-browser Backend (loaded only outside the desktop program): the one the page uses
// (built in ./instance), and its building blocks for tests.
export { createMockBackend } from './backend'
export { MockCore } from './core'
export { buildFixture, FIXTURES } from './fixtures'
export { mockBackend } from './instance'
export { emptyState } from './records'
