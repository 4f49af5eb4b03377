import { Profiler } from 'react'
import { describe, expect, it } from 'vitest'
import type { Task } from '../backend'
import { act, render } from '../components/testRender'
import { makeTask } from '../data/testkit'
import { clockStore, navStore, selectionStore } from '../stores'
import { TaskRowItem, type RowActions } from './TaskRowItem'

const TODAY = '2025-03-12'

function task(i: number, startTime: string | null = null, endTime: string | null = null): Task {
  return makeTask({
    id: `task-${String(i).padStart(4, '0')}`,
    title: `Task ${i}`,
    scheduledDate: TODAY,
    startTime,
    endTime,
    sortOrder: i,
    createdAt: `${TODAY} 08:00:00`,
    updatedAt: `${TODAY} 08:00:00`,
  })
}

const actions: RowActions = { toggleTask: () => {}, updateTask: () => {}, deleteTask: () => {} }

describe('row re-renders', () => {
  it('a selection change re-renders two rows; a minute tick only the rows whose running-now answer changed', () => {
    navStore.setState({ today: TODAY, date: TODAY })
    clockStore.setState({ date: TODAY, minute: 9 * 60 })
    selectionStore.setState({ selected: null, editing: null })
    const tasks = Array.from({ length: 300 }, (_, i) => task(i))
    tasks[10] = task(10, '09:01') // starts running at 09:01
    tasks[20] = task(20, '08:30', '09:01') // stops running at 09:01
    tasks[30] = task(30, '08:00') // runs until 08:59: already not running
    tasks[40] = task(40, '08:45', '10:00') // runs on
    const renders = new Map<string, number>()
    const onRender = (id: string) => renders.set(id, (renders.get(id) ?? 0) + 1)
    const view = render(
      <ul>
        {tasks.map((t) => (
          <li key={t.id}>
            <Profiler id={t.id} onRender={onRender}>
              <TaskRowItem task={t} actions={actions} />
            </Profiler>
          </li>
        ))}
      </ul>,
    )
    expect(view.container.querySelectorAll('[data-task-id]')).toHaveLength(300)
    expect(view.container.querySelectorAll('[role="img"][aria-label="Now"]')).toHaveLength(2)

    act(() => selectionStore.getState().select(tasks[5].id))
    renders.clear()
    act(() => selectionStore.getState().select(tasks[6].id))
    expect([...renders.keys()].sort()).toEqual([tasks[5].id, tasks[6].id])

    renders.clear()
    act(() => clockStore.setState({ minute: 9 * 60 + 1 }))
    expect([...renders.keys()].sort()).toEqual([tasks[10].id, tasks[20].id])
    expect(view.container.querySelector(`[data-task-id="${tasks[10].id}"] .qy-row__now`)).not.toBeNull()
    expect(view.container.querySelector(`[data-task-id="${tasks[20].id}"] .qy-row__now`)).toBeNull()

    renders.clear()
    act(() => clockStore.setState({ minute: 9 * 60 + 2 }))
    expect(renders.size).toBe(0)
    view.unmount()
  })
})
