import { describe, expect, it, vi } from 'vitest'
import { isLazyPart, lazyPart } from './lazyPart'
import { act, render } from './testRender'

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>
}

describe('lazyPart', () => {
  it('draws nothing until its module is there, then the module component with the props', async () => {
    let arrive: (m: { Greeting: typeof Greeting }) => void = () => undefined
    const load = vi.fn(() => new Promise<{ Greeting: typeof Greeting }>((r) => (arrive = r)))
    const Part = lazyPart('greeting', load, (m) => m.Greeting)
    const view = render(<Part name="Ada" />)
    expect(view.container.textContent).toBe('')
    await act(async () => {
      await Promise.resolve() // the load starts in a microtask after the mount
      arrive({ Greeting })
    })
    expect(view.container.textContent).toBe('hello Ada')
    view.rerender(<Part name="Grace" />)
    expect(view.container.textContent).toBe('hello Grace')
    expect(load).toHaveBeenCalledTimes(1)
    view.unmount()
  })

  it('loads once for a preload and the mounts after it, and is told apart from other components', async () => {
    const load = vi.fn(async () => ({ Greeting }))
    const Part = lazyPart('greeting', load, (m) => m.Greeting)
    await Part.preload()
    const view = render(<Part name="Ada" />)
    expect(view.container.textContent).toBe('hello Ada')
    render(<Part name="again" />).unmount()
    view.unmount()
    expect(load).toHaveBeenCalledTimes(1)
    expect(isLazyPart(Part)).toBe(true)
    expect(isLazyPart(Greeting)).toBe(false)
  })
})
