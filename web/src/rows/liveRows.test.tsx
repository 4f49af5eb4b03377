import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ADD_ROW_ID, createSelectionStore } from '../stores'
import { whenRowsCanGoLive, type LiveRowsEnv } from './liveRows'

/** A window of its own and a frame that is drawn when the test says so. */
function setup() {
  const events = new EventTarget()
  const selection = createSelectionStore()
  let drawn: (() => void) | null = null
  const env: LiveRowsEnv = { events, selection, painted: () => new Promise<void>((r) => (drawn = r)) }
  const go = vi.fn()
  const cancel = whenRowsCanGoLive(go, env)
  const pointer = (type: string, buttons = 0) => {
    const e = new Event(type) as Event & { buttons: number }
    e.buttons = buttons
    events.dispatchEvent(e)
  }
  /** The frame that shows the rows is drawn (and what waited for it has run). */
  const frame = async () => {
    drawn?.()
    await Promise.resolve()
  }
  return { go, cancel, pointer, frame, selection }
}

describe('rows going live', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('waits for the frame that shows them, then goes live once, in a task of its own', async () => {
    const { go, frame, pointer } = setup()
    vi.runAllTimers()
    expect(go).not.toHaveBeenCalled()
    await frame()
    expect(go).not.toHaveBeenCalled()
    vi.runAllTimers()
    expect(go).toHaveBeenCalledTimes(1)
    // Done: later presses and frames start nothing.
    pointer('pointerdown', 1)
    pointer('pointerup')
    await frame()
    vi.runAllTimers()
    expect(go).toHaveBeenCalledTimes(1)
  })

  it.each<[string, (s: ReturnType<typeof setup>) => void, (s: ReturnType<typeof setup>) => void]>([
    ['a press held over the frame, until it is released', (s) => s.pointer('pointerdown', 1), (s) => s.pointer('pointerup')],
    ['a press the engine cancels, until then', (s) => s.pointer('pointerdown', 1), (s) => s.pointer('pointercancel')],
    ['a press released outside the window, until the pointer comes back with no button down', (s) => s.pointer('pointerdown', 1), (s) => s.pointer('pointermove', 0)],
    ['a row being edited, until its editor closes', (s) => s.selection.getState().edit('t1'), (s) => s.selection.getState().edit(null)],
  ])('holds back for %s', async (_, hold, free) => {
    const s = setup()
    hold(s)
    await s.frame()
    vi.runAllTimers()
    // A pointer moved with its button still down is still a press.
    s.pointer('pointermove', 1)
    vi.runAllTimers()
    expect(s.go).not.toHaveBeenCalled()
    free(s)
    expect(s.go).not.toHaveBeenCalled()
    vi.runAllTimers()
    expect(s.go).toHaveBeenCalledTimes(1)
  })

  it('a press that starts after the frame but before the live task holds it back too', async () => {
    const { go, frame, pointer } = setup()
    await frame()
    pointer('pointerdown', 1)
    vi.runAllTimers()
    expect(go).not.toHaveBeenCalled()
    pointer('pointerup')
    vi.runAllTimers()
    expect(go).toHaveBeenCalledTimes(1)
  })

  it("the add row's editor does not hold it back (the add row is not rebuilt)", async () => {
    const { go, frame, selection } = setup()
    selection.getState().edit(ADD_ROW_ID)
    await frame()
    vi.runAllTimers()
    expect(go).toHaveBeenCalledTimes(1)
  })

  it('cancelled, it never goes live', async () => {
    const { go, frame, cancel, pointer } = setup()
    cancel()
    await frame()
    pointer('pointerdown', 1)
    pointer('pointerup')
    vi.runAllTimers()
    expect(go).not.toHaveBeenCalled()
  })
})
