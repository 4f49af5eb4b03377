import { afterEach, describe, expect, it, vi } from 'vitest'
import { act, render, type Rendered } from '../components/testRender'
import { TaskRow, type TaskRowProps } from './TaskRow'

let shown: Rendered | null = null
afterEach(() => {
  shown?.unmount()
  shown = null
})

const base: TaskRowProps = { kind: 'routine', id: 'r1', title: 'Standup', note: 'agenda\nmore', startTime: '09:30', endTime: null }

describe('the task row', () => {
  it.each([
    ['a task’s row carries the task id', {}, { 'data-task-id': 'r1', 'data-routine-id': null, 'data-row-id': 'r1', 'data-kind': 'routine' }],
    ['a routine’s row carries the routine id instead', { idOf: 'routine' as const }, { 'data-task-id': null, 'data-routine-id': 'r1', 'data-row-id': 'r1', 'data-kind': 'routine' }],
  ])('%s', (_what, over, attributes) => {
    shown = render(<TaskRow {...base} {...over} />)
    const row = shown.container.querySelector('.qy-row')!
    expect(Object.fromEntries(Object.keys(attributes).map((name) => [name, row.getAttribute(name)]))).toEqual(attributes)
  })

  it('draws a routine of the routines view: its body a button that opens it, the repetition at the right, both gone while editing', () => {
    const onOpen = vi.fn()
    const routine = (editing: boolean) => (
      <TaskRow
        {...base}
        idOf="routine"
        startTime={null}
        className="qy-routine"
        band={<span className="qy-check qy-check--round" aria-hidden="true" />}
        bodyButton="qy-routine__open"
        trailing={<span className="qy-routine__summary">Daily · 09:30</span>}
        editing={editing}
        editor={<div className="qy-editor" />}
        onOpen={onOpen}
      />
    )
    shown = render(routine(false))
    const row = shown.container.querySelector('.qy-row.qy-routine')!
    expect(row.outerHTML).not.toContain('checkbox')
    expect([...row.children].map((el) => `${el.tagName.toLowerCase()}.${el.className}`)).toEqual([
      'span.qy-row__band',
      'button.qy-row__body qy-routine__open',
      'span.qy-routine__summary',
    ])
    const body = row.querySelector<HTMLButtonElement>('.qy-row__body')!
    expect(body.type).toBe('button')
    expect(body.textContent).toBe('Standupagenda')
    act(() => body.click())
    expect(onOpen).toHaveBeenCalledTimes(1)

    shown.rerender(routine(true))
    expect([...row.children].map((el) => el.className)).toEqual(['qy-row__band', 'qy-row__body qy-row__body--editor'])
    expect(row.hasAttribute('data-editing')).toBe(true)
  })
})
