// The current date and minute, as the views see them.
import { createStore, type StoreApi } from 'zustand/vanilla'
import { systemClock, timeToMinutes, todayOf, type Clock } from '../calendar'
import type { Task } from '../backend'

interface ClockValue {
  /** Today, "YYYY-MM-DD". */
  date: string
  /** Minutes since local midnight, 0–1439. */
  minute: number
}

interface ClockState extends ClockValue {
  tick(now?: Date): void
}

export type ClockStore = StoreApi<ClockState>

function read(now: Date): ClockValue {
  return { date: todayOf(now), minute: now.getHours() * 60 + now.getMinutes() }
}

export function createClockStore(clock: Clock = systemClock): ClockStore {
  return createStore<ClockState>()((set, get) => ({
    ...read(clock()),
    tick(now) {
      const next = read(now ?? clock())
      const s = get()
      if (next.date !== s.date || next.minute !== s.minute) set(next)
    },
  }))
}

export const clockStore: ClockStore = createClockStore()

/** An open task of today whose time span holds the current minute (no end: one hour, capped at midnight). */
export function isNow(task: Pick<Task, 'status' | 'startTime' | 'endTime' | 'scheduledDate'>, clock: ClockValue): boolean {
  if (task.status === 'done' || !task.startTime || task.scheduledDate !== clock.date) return false
  const start = timeToMinutes(task.startTime)
  const endTime = task.endTime ? timeToMinutes(task.endTime) : null
  const end = endTime !== null && endTime > start ? endTime : Math.min(start + 60, 1440)
  return start <= clock.minute && clock.minute < end
}
