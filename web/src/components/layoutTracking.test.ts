import { describe, expect, it } from 'vitest'
import { skipLayoutUpdate, type LayoutRoot } from './layoutTracking'

/** A layout root like the tracking's: an update that runs while blocked consumes the block. */
function fakeRoot() {
  const root: LayoutRoot & { runUpdate(): 'skipped' | 'measured' } = {
    isUpdating: true,
    updateManuallyBlocked: false,
    blockUpdate() {
      this.updateManuallyBlocked = true
    },
    unblockUpdate() {
      this.updateManuallyBlocked = false
    },
    runUpdate() {
      if (!this.updateManuallyBlocked) return 'measured'
      this.unblockUpdate()
      return 'skipped'
    },
  }
  const frames: (() => void)[] = []
  const nextFrame = (fn: () => void) => frames.push(fn)
  const frame = () => frames.splice(0).forEach((fn) => fn())
  return { root, nextFrame, frame, frames }
}

describe('skipping the layout update of a page that comes or goes', () => {
  it('skips the next update only: the one after it measures again', () => {
    const { root, nextFrame, frame } = fakeRoot()
    skipLayoutUpdate(root, nextFrame)
    expect(root.isUpdating).toBe(false)
    expect(root.runUpdate()).toBe('skipped')
    frame()
    expect(root.runUpdate()).toBe('measured')
  })

  it('lifts a block no update used by the next frame, so that a later change still animates', () => {
    const { root, nextFrame, frame } = fakeRoot()
    skipLayoutUpdate(root, nextFrame)
    frame()
    expect(root.updateManuallyBlocked).toBe(false)
    expect(root.runUpdate()).toBe('measured')
  })

  it('a page leaving and another arriving in one switch share one skipped update', () => {
    const { root, nextFrame, frame, frames } = fakeRoot()
    skipLayoutUpdate(root, nextFrame)
    skipLayoutUpdate(root, nextFrame)
    expect(frames).toHaveLength(1)
    expect(root.runUpdate()).toBe('skipped')
    frame()
    expect(root.runUpdate()).toBe('measured')
  })

  it('does nothing before anything with layout tracking was drawn', () => {
    expect(() => skipLayoutUpdate(undefined, () => undefined)).not.toThrow()
  })
})
