import { forwardRef, type ComponentProps } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { DragControls } from 'motion/react'
import { act, render } from '../components/testRender'
import { makeTask } from '../data/testkit'
import { afterPaint } from '../data'
import { createSelectionStore, navStore, selectionStore } from '../stores'
import { OwnRows, PlainRows, pressStartsDrag, type ItemPress } from './RowLists'
import { LiveRowsScope } from './liveRows'
import type { PageContext, TaskItem } from './items'

/** Keys of the reorderable list items as they render. */
const itemRenders = vi.hoisted(() => [] as string[])

vi.mock('motion/react', async (importOriginal) => {
  const motion = await importOriginal<typeof import('motion/react')>()
  const Item = motion.Reorder.Item
  const Counted = forwardRef<HTMLElement, ComponentProps<typeof Item>>(function Counted(props, ref) {
    itemRenders.push(String(props.value))
    return <Item ref={ref} {...props} />
  })
  return { ...motion, Reorder: { ...motion.Reorder, Item: Counted } }
})

const TODAY = '2025-03-12'

function item(i: number): TaskItem {
  const task = makeTask({ id: `t${i}`, title: `Task ${i}`, scheduledDate: TODAY, sortOrder: i, createdAt: `${TODAY} 08:00:00`, updatedAt: `${TODAY} 08:00:00` })
  return { kind: 'task', key: task.id, task, age: null }
}

describe('the reorderable list', () => {
  it('opening and closing an editor re-renders no list item, so the layout group measures no row', () => {
    navStore.setState({ today: TODAY, date: TODAY })
    selectionStore.setState({ selected: null, editing: null, commitEdit: null })
    const items = Array.from({ length: 20 }, (_, i) => item(i))
    const ids = new Set(items.map((i) => i.key))
    const page: PageContext = { date: TODAY, today: TODAY, pageIds: ids, seen: ids, reduced: false }
    const view = render(<OwnRows items={items} page={page} onReorder={() => {}} />)
    expect(itemRenders).toHaveLength(20)

    itemRenders.length = 0
    const body = view.container.querySelector<HTMLElement>('[data-task-id="t5"] .qy-row__body')!
    act(() => body.click())
    expect(view.container.querySelector('[data-task-id="t5"][data-editing]')).not.toBeNull()
    expect(selectionStore.getState().editing).toBe('t5')
    act(() => selectionStore.getState().edit(null))
    expect(view.container.querySelector('[data-editing]')).toBeNull()
    expect(itemRenders).toEqual([])
    view.unmount()
  })
})

describe('a press that starts a drag of a list item', () => {
  const li = document.createElement('li')
  const title = li.appendChild(document.createElement('span'))
  const field = li.appendChild(document.createElement('textarea'))
  const editable = li.appendChild(document.createElement('div'))
  editable.contentEditable = 'true'
  const mouse = (over: Partial<ItemPress> = {}): ItemPress => ({ pointerType: 'mouse', button: 0, isPrimary: true, target: title, currentTarget: li, ...over })

  it.each<[string, ItemPress, string | null, boolean]>([
    ['a left press on the row', mouse(), null, true],
    ['a press on the item itself', mouse({ target: li }), null, true],
    ['a right press', mouse({ button: 2 }), null, false],
    ['a second finger', mouse({ pointerType: 'touch', button: 0, isPrimary: false }), null, false],
    ['a first finger', mouse({ pointerType: 'touch', button: 0, isPrimary: true }), null, true],
    ['a press in a text field', mouse({ target: field }), null, false],
    ['a press in editable text', mouse({ target: editable }), null, false],
    ['a press on the row being edited', mouse(), 'a', false],
    ['a press while another row is edited', mouse(), 'b', true],
  ])('%s', (_, press, editing, starts) => {
    const selection = createSelectionStore()
    selection.setState({ editing })
    expect(pressStartsDrag(press, 'a', selection)).toBe(starts)
  })
})

describe('a page whose rows go live after its first frame', () => {
  // The rows are first drawn as plain list items; after the frame that shows them they become the
  // reorderable list's items, which a press drags.
  afterEach(() => vi.restoreAllMocks())

  // The frame after the one that shows the rows, then the task in which they would go live (queued
  // before ours, so it has run when this resolves).
  const frameDrawn = () =>
    act(async () => {
      await afterPaint()
      await new Promise((r) => setTimeout(r, 0))
    })

  /** Four own rows and a plain list with a field in its tail, in a scope; answers the drag starts seen. */
  function setup() {
    navStore.setState({ today: TODAY, date: TODAY })
    selectionStore.setState({ selected: null, editing: null, commitEdit: null })
    itemRenders.length = 0
    const starts: { event: unknown; reached: number }[] = []
    vi.spyOn(DragControls.prototype, 'start').mockImplementation(function (this: DragControls, event) {
      // As the controls pass it on: a React event's own browser event.
      const native = (event as { nativeEvent?: unknown }).nativeEvent ?? event
      starts.push({ event: native, reached: (this as unknown as { componentControls: Set<unknown> }).componentControls.size })
    })
    const items = Array.from({ length: 4 }, (_, i) => item(i))
    const ids = new Set(items.map((i) => i.key))
    const page: PageContext = { date: TODAY, today: TODAY, pageIds: ids, seen: ids, reduced: true }
    const view = render(
      <LiveRowsScope>
        <OwnRows items={items} page={page} onReorder={() => {}} />
        <PlainRows items={[]} page={page} tail={<input aria-label="tail" />} />
      </LiveRowsScope>,
    )
    const row = (key: string) => view.container.querySelector<HTMLElement>(`[data-task-id="${key}"] .qy-row__body`)!
    const press = (key: string) => {
      const event = new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, isPrimary: true, pointerType: 'mouse', buttons: 1 })
      act(() => void row(key).dispatchEvent(event))
      return event
    }
    const release = () => act(() => void window.dispatchEvent(new PointerEvent('pointerup', { bubbles: true })))
    return { view, starts, press, release, row }
  }

  it('draws plain rows first, then the reorderable items, which a press drags; the tail is kept', async () => {
    const { view, starts, press, release } = setup()
    expect(view.container.querySelectorAll('[data-task-id]')).toHaveLength(4)
    expect(itemRenders).toEqual([])
    const tail = view.container.querySelector('input')!
    tail.focus()

    await frameDrawn()
    expect(itemRenders).toHaveLength(4)
    expect(view.container.querySelector('input')).toBe(tail)
    expect(document.activeElement).toBe(tail)
    const event = press('t2')
    expect(starts).toEqual([{ event, reached: 1 }])
    release()
    view.unmount()
  })

  it('a row opened while its rows are still plain keeps its editor; they go live once it closes', async () => {
    const { view, press, release, row } = setup()
    press('t1')
    release()
    act(() => row('t1').click())
    expect(selectionStore.getState().editing).toBe('t1')
    const editor = view.container.querySelector('[data-task-id="t1"][data-editing]')
    expect(editor).not.toBeNull()

    await frameDrawn()
    expect(itemRenders).toEqual([])
    expect(view.container.querySelector('[data-task-id="t1"][data-editing]')).toBe(editor)

    act(() => selectionStore.getState().edit(null))
    await frameDrawn()
    expect(itemRenders).toHaveLength(4)
    view.unmount()
  })
})
