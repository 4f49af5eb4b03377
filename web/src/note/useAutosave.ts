// The note view's way to its autosave controller.
import { useCallback, useEffect, useRef, useSyncExternalStore } from 'react'
import { getAutosaveController, type AutosaveController, type AutosaveOptions } from './autosave'

interface UseAutosave {
  controller: AutosaveController
  /** The text to show first (a restored draft shows here). */
  initial: string
  /** The text changed (at `typedAt`, by the controller's clock, when it is passed on later). */
  change: (text: string, typedAt?: number) => void
  /** Saves now; settles when the save run ends. */
  flush: () => Promise<void>
  /** The last save failed and a retry is waiting. */
  failed: boolean
}

/**
 * The controller of the note `options.key`, held while the view is mounted. A change of the stored
 * note in the options is passed on as an external update; the page going hidden or away saves.
 */
export function useAutosave(options: AutosaveOptions): UseAutosave {
  const held = useRef<{ key: string; controller: AutosaveController; initial: string } | null>(null)
  if (!held.current || held.current.key !== options.key) {
    const controller = getAutosaveController(options)
    held.current = { key: options.key, controller, initial: controller.local }
  } else {
    held.current.controller.setOptions(options)
  }
  const { controller, initial } = held.current

  useEffect(() => {
    controller.acquire()
    return () => {
      void controller.release()
    }
  }, [controller])

  const { content, rev } = options.stored
  useEffect(() => {
    controller.external({ content, rev })
  }, [controller, content, rev])

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') void controller.flush()
    }
    const onPageHide = () => void controller.flush()
    document.addEventListener('visibilitychange', onVisibility)
    window.addEventListener('pagehide', onPageHide)
    return () => {
      document.removeEventListener('visibilitychange', onVisibility)
      window.removeEventListener('pagehide', onPageHide)
    }
  }, [controller])

  const failed = useSyncExternalStore(controller.subscribe, controller.getFailed, controller.getFailed)
  const change = useCallback((text: string, typedAt?: number) => controller.change(text, typedAt), [controller])
  const flush = useCallback(() => controller.flush(), [controller])
  return { controller, initial, change, flush, failed }
}
