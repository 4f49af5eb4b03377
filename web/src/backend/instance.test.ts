import { describe, expect, it } from 'vitest'

describe('the page backend', () => {
  it('is the in-browser planner when the page is opened in a plain browser', async () => {
    const { backendChoice, backend } = await import('./instance')
    expect(backendChoice.kind).toBe('mock')
    expect(backendChoice.problem).toBeNull()
    expect(typeof backend.dayGet).toBe('function')
  }, 30_000)
})
