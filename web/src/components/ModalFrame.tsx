// The common frame of the page's modal dialogs: drawn into the body over a scrim, appearing with
// blurIn, closed by a press on the scrim, with the keyboard rules of useDialogKeys.
import { useEffect, useRef, type ReactNode, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { AnimatePresence, motion } from 'motion/react'
import { overlayFade, useReducedMotion } from '../prefs'
import { scrimPress, useDialogKeys } from './keys'
import { blurIn } from './motion'

interface ModalFrameProps {
  open: boolean
  onClose(): void
  /** Id of the dialog's title element. */
  labelledBy: string
  /** Id of the element that describes the dialog. */
  describedBy?: string
  /** More attributes of the dialog element (`data-…`). */
  data?: Record<`data-${string}`, string>
  wide?: boolean
  className?: string
  primary?: RefObject<HTMLButtonElement | null>
  children: ReactNode
}

function DialogBox({ onClose, labelledBy, describedBy, data, wide, className, primary, children }: Omit<ModalFrameProps, 'open'>) {
  const reduced = useReducedMotion()
  const box = useRef<HTMLDivElement>(null)
  useDialogKeys(true, box, { onEscape: onClose, primary })
  useEffect(() => {
    const el = box.current
    if (el && !el.contains(document.activeElement)) el.focus({ preventScroll: true })
  }, [])
  const fade = overlayFade(reduced)
  return (
    <motion.div
      className="vn-scrim qy-scrim"
      {...fade}
      onPointerDown={scrimPress(onClose)}
    >
      <motion.div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        {...data}
        tabIndex={-1}
        className={['vn-dialog', wide ? 'vn-dialog--wide' : '', className].filter(Boolean).join(' ')}
        {...blurIn(reduced)}
      >
        {children}
      </motion.div>
    </motion.div>
  )
}

export function ModalFrame({ open, ...rest }: ModalFrameProps) {
  if (typeof document === 'undefined') return null
  return createPortal(<AnimatePresence>{open ? <DialogBox key="dialog" {...rest} /> : null}</AnimatePresence>, document.body)
}
