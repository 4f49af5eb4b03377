import { describe, expect, it } from 'vitest'
import { pinInPlace, type PlacedBox } from './ExitInPlace'

const box: PlacedBox = { top: 12, left: 8, width: 300, height: 40, at: [0, 0] }

describe('pinning a leaving element in place', () => {
  it('holds it out of the flow at its offsets and size, over the style sheet', () => {
    const el = document.createElement('div')
    document.body.append(el)
    pinInPlace(el, box)
    expect([el.style.position, el.style.top, el.style.left, el.style.width, el.style.height]).toEqual(['absolute', '12px', '8px', '300px', '40px'])
    expect(el.style.getPropertyPriority('position')).toBe('important')
    el.remove()
  })

  it('gives back the inline values it found, and only those, when the element stays after all', () => {
    const el = document.createElement('div')
    document.body.append(el)
    el.style.setProperty('position', 'relative')
    el.style.setProperty('width', '50%', 'important')
    el.style.setProperty('opacity', '0.5')
    const undo = pinInPlace(el, box)
    el.style.setProperty('opacity', '0.3') // the exit animation goes on meanwhile
    undo()
    expect(el.style.position).toBe('relative')
    expect(el.style.getPropertyPriority('position')).toBe('')
    expect(el.style.width).toBe('50%')
    expect(el.style.getPropertyPriority('width')).toBe('important')
    expect([el.style.top, el.style.left, el.style.height]).toEqual(['', '', ''])
    expect(el.style.opacity).toBe('0.3')
    el.remove()
  })
})
