// The one toast: a pill above the status bar, with up to two actions, gone after its time.
import './components.css'
import { useEffect, useRef, type Ref } from 'react'
import { AnimatePresence, motion } from 'motion/react'
import { useT } from '../i18n'
import { useReducedMotion } from '../prefs'
import { useStore } from 'zustand'
import { TOAST_DURATION_MS, TOAST_MAX_ACTIONS, toastStore, type ShownToast, type ToastStore } from '../stores'
import { ExitInPlace } from './ExitInPlace'
import { blurIn } from './motion'
import { startCountdown, type Countdown } from './toastCountdown'

function ToastPill({ toast, store, ref }: { toast: ShownToast; store: ToastStore; ref?: Ref<HTMLDivElement> }) {
  const reduced = useReducedMotion()
  const countdown = useRef<Countdown | null>(null)
  useEffect(() => {
    const c = startCountdown(toast.duration ?? TOAST_DURATION_MS, () => store.getState().dismiss(toast.id))
    countdown.current = c
    return () => c.stop()
  }, [toast, store])
  return (
    <motion.div
      ref={ref}
      className="qy-toast"
      data-toast-id={toast.id}
      {...blurIn(reduced, { blurOut: true })}
      onPointerEnter={() => countdown.current?.pause()}
      onPointerLeave={() => countdown.current?.resume()}
    >
      <span className="qy-toast__message">{toast.message}</span>
      {toast.actions?.slice(0, TOAST_MAX_ACTIONS).map((a, i) => (
        <button
          key={i}
          type="button"
          className="vn-btn vn-btn--sm"
          onClick={() => {
            store.getState().dismiss(toast.id)
            a.run()
          }}
        >
          {a.label}
        </button>
      ))}
    </motion.div>
  )
}

export function ToastView({ store = toastStore }: { store?: ToastStore }) {
  const t = useT()
  const toast = useStore(store, (s) => s.current)
  return (
    <div className="qy-toast-slot" role="status" aria-live="polite" aria-label={t('toast.region')}>
      {/* A leaving toast stays where it was while a newer one enters. */}
      <AnimatePresence>
        {toast ? (
          <ExitInPlace key={toast.id}>
            <ToastPill toast={toast} store={store} />
          </ExitInPlace>
        ) : null}
      </AnimatePresence>
    </div>
  )
}
