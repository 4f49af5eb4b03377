import { forwardRef, type ComponentProps } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { DragControls } from 'motion/react'
import { act, render } from '../components/testRender'
import { makeTask } from '../data/testkit'
import { navStore } from '../stores/nav'
import { createSelectionStore, selectionStore } from '../stores/selection'
import { OwnRows, pressStartsDrag, type ItemPress } from './DayRows'
import type { PageContext, TaskItem } from './group'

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

describe('dragging an item of a page just shown', () => {
  // The items get their drag handling after the page's first frame (setting it up measures each
  // item); a press before that must still start the drag, once the item can be dragged.
  afterEach(() => vi.restoreAllMocks())

  /** Renders four items; answers the starts seen (the press, and how many items the controls reached). */
  function setup() {
    navStore.setState({ today: TODAY, date: TODAY })
    selectionStore.setState({ selected: null, editing: null, commitEdit: null })
    const starts: { event: unknown; reached: number }[] = []
    vi.spyOn(DragControls.prototype, 'start').mockImplementation(function (this: DragControls, event) {
      // As the controls pass it on: a React event's own browser event.
      const native = (event as { nativeEvent?: unknown }).nativeEvent ?? event
      starts.push({ event: native, reached: (this as unknown as { componentControls: Set<unknown> }).componentControls.size })
    })
    const items = Array.from({ length: 4 }, (_, i) => item(i))
    const ids = new Set(items.map((i) => i.key))
    const page: PageContext = { date: TODAY, today: TODAY, pageIds: ids, seen: ids, reduced: true }
    const view = render(<OwnRows items={items} page={page} onReorder={() => {}} />)
    const press = (key: string) => {
      const event = new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, isPrimary: true, pointerType: 'mouse' })
      act(() => void view.container.querySelector(`[data-task-id="${key}"] .qy-row__body`)!.dispatchEvent(event))
      return event
    }
    return { view, starts, press }
  }

  it.each([
    ['pressed before the first frame', false],
    ['pressed after it', true],
  ])('%s: the press starts a drag of that item', async (_, afterFrame) => {
    const { view, starts, press } = setup()
    if (afterFrame) await act(() => new Promise((r) => setTimeout(r, 100)))
    const event = press('t2')
    expect(starts).toEqual([{ event, reached: 1 }])
    view.unmount()
  })
})
