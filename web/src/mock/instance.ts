// The page's in-browser Backend, built once at load over the page address and local storage, with
// its test hooks on `window.__quillary`.
import { urlParams } from '../backend'
import { createMockBackend, type AgentKind, type AgentOps } from './backend'

function workingStorage(): Storage | null {
  try {
    const s = window.localStorage
    const probe = 'quillary:mock:probe'
    s.setItem(probe, '1')
    s.removeItem(probe)
    return s
  } catch {
    return null
  }
}

export const mockBackend = createMockBackend({
  params: urlParams,
  storage: typeof window === 'undefined' ? null : workingStorage(),
})

if (typeof window !== 'undefined') {
  ;(window as unknown as { __quillary: unknown }).__quillary = {
    simulateAgent: (kind: AgentKind | AgentOps) => mockBackend.simulateAgent(kind),
    delay: (method: string, ms: number) => mockBackend.hooks.delay(method, ms),
    fail: (method: string, code: string, times?: number) => mockBackend.hooks.fail(method, code, times),
    calls: (method: string) => mockBackend.hooks.calls(method),
    count: (method: string) => mockBackend.hooks.count(method),
    answeredAt: (method: string) => mockBackend.hooks.answeredAt(method),
    pending: (method?: string) => mockBackend.hooks.pending(method),
    hold: (method: string, times?: number) => mockBackend.hooks.hold(method, times),
    release: (method: string) => mockBackend.hooks.release(method),
  }
}
