// Whether the rows of a page are live: drawn as motion items, which enter, leave, slide to a new
// place and (in the reorderable list) can be dragged. Setting that up for each row is most of the
// cost of building a page of rows, so a page first draws its rows as plain list items, which shows
// it sooner, and makes them live after the frame that first shows them. A list that appears on a
// page whose rows are live is live at once, so a row moving into it still slides there.
//
// Going live builds each row anew. So it waits while a pointer is pressed (the press's click would
// land on a row that is gone) and while a row's editor is open (the editor would lose its focus and
// what was typed into it); the add row is not rebuilt, so its editor does not hold it back.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react'
import { afterPaint } from '../data'
import { ADD_ROW_ID, selectionStore, type SelectionStore } from '../stores'

const LiveRowsContext = createContext(true)

/** Whether the rows drawn here are live. Outside a `LiveRowsScope` they always are. */
export function useRowsLive(): boolean {
  return useContext(LiveRowsContext)
}

/** What `whenRowsCanGoLive` listens to; the page's window and stores unless a test gives its own. */
export interface LiveRowsEnv {
  events: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>
  selection: Pick<SelectionStore, 'getState' | 'subscribe'>
  /** Resolves once the frame that shows the rows has been drawn. */
  painted(): Promise<void>
}

const pageEnv = (): LiveRowsEnv => ({ events: window, selection: selectionStore, painted: afterPaint })

/**
 * Calls `go` once the next frame has been drawn, as soon as no pointer is pressed and no row's
 * editor is open, in a task of its own (so that a released press's click has been handled first).
 * Answers a function that cancels it.
 */
export function whenRowsCanGoLive(go: () => void, env: LiveRowsEnv = pageEnv()): () => void {
  const { events, selection } = env
  let stopped = false
  let framed = false
  let held = false
  let timer: ReturnType<typeof setTimeout> | undefined
  const editingRow = () => {
    const editing = selection.getState().editing
    return editing !== null && editing !== ADD_ROW_ID
  }
  const attempt = () => {
    timer = undefined
    if (held || editingRow()) return
    stop()
    go()
  }
  const later = () => {
    if (!framed || held) return
    clearTimeout(timer)
    timer = setTimeout(attempt, 0)
  }
  const press = () => {
    held = true
  }
  const release = () => {
    if (!held) return
    held = false
    later()
  }
  // A release outside the window is not reported; the pointer coming back with no button down is.
  const move = (e: Event) => {
    if (held && (e as PointerEvent).buttons === 0) release()
  }
  void env.painted().then(() => {
    if (stopped) return
    framed = true
    later()
  })
  const unsubscribe = selection.subscribe((s, prev) => {
    if (s.editing !== prev.editing) later()
  })
  events.addEventListener('pointerdown', press, true)
  events.addEventListener('pointerup', release, true)
  events.addEventListener('pointercancel', release, true)
  events.addEventListener('pointermove', move, true)
  function stop() {
    stopped = true
    clearTimeout(timer)
    unsubscribe()
    events.removeEventListener('pointerdown', press, true)
    events.removeEventListener('pointerup', release, true)
    events.removeEventListener('pointercancel', release, true)
    events.removeEventListener('pointermove', move, true)
  }
  return stop
}

/**
 * The rows inside start plain and go live once `ready` (their page has its rows) and the frame
 * that shows them has been drawn.
 */
export function LiveRowsScope({ ready = true, children }: { ready?: boolean; children: ReactNode }) {
  const [live, setLive] = useState(false)
  useEffect(() => {
    if (live || !ready) return
    return whenRowsCanGoLive(() => setLive(true))
  }, [live, ready])
  return <LiveRowsContext.Provider value={live}>{children}</LiveRowsContext.Provider>
}
