import { describe, expect, it } from 'vitest'
import { placePopover } from './placePopover'

const viewport = { width: 1000, height: 800 }
const pop = { width: 232, height: 300 }
const anchor = (left: number, top: number, height = 28) => ({ left, top, bottom: top + height })

describe('placePopover', () => {
  it.each([
    // name, anchor, window height, expected
    ['below its anchor, 8 px under it', anchor(100, 100), 800, { left: 100, top: 136 }],
    ['above when it would leave the window and there is room', anchor(100, 600), 800, { left: 100, top: 292 }],
    ['below after all when there is no room above either', anchor(100, 250), 500, { left: 100, top: 286 }],
    ['above with exactly 8 px left at the top', anchor(100, 316), 500, { left: 100, top: 8 }],
    ['8 px from the right edge', anchor(900, 100), 800, { left: 760, top: 136 }],
    ['8 px from the left edge', anchor(-40, 100), 800, { left: 8, top: 136 }],
    ['exactly fitting below stays below', anchor(100, 456), 800, { left: 100, top: 492 }],
    ['at (0, 0) without an anchor', null, 800, { left: 0, top: 0 }],
  ])('%s', (_name, a, height, expected) => {
    expect(placePopover(a, pop, { ...viewport, height })).toEqual(expected)
  })

  it('keeps 8 px on the left even when the popover is wider than the window', () => {
    expect(placePopover(anchor(50, 10), { width: 1200, height: 100 }, viewport).left).toBe(8)
  })
})
