// The introduction: three pages with a scene each, dots to jump between them, Skip or Back and
// Continue or Start. Every way out closes it through `onClose`.
import './onboarding.css'
import { useEffect, useId, useRef, useState } from 'react'
import { ModalFrame } from '../components'
import { useT } from '../i18n'
import { ONBOARDING_PAGES, onboardingFoot, onboardingTexts } from './flow'
import { Illustration } from './Illustrations'

interface OnboardingDialogProps {
  open: boolean
  onClose(): void
}

function focusedElement(): HTMLElement | null {
  if (typeof document === 'undefined') return null
  const el = document.activeElement as HTMLElement | null
  return el && el !== document.body ? el : null
}

export function OnboardingDialog({ open, onClose }: OnboardingDialogProps) {
  const t = useT()
  const [index, setIndex] = useState(0)
  // Where the focus was when this showing opened (each showing is a fresh mount).
  const [cameFrom] = useState(() => (open ? focusedElement() : null))
  const primary = useRef<HTMLButtonElement>(null)
  const titleId = useId()
  const textId = useId()

  useEffect(() => {
    if (open) primary.current?.focus({ preventScroll: true })
    else if (cameFrom?.isConnected) cameFrom.focus({ preventScroll: true })
  }, [open, cameFrom])

  const page = ONBOARDING_PAGES[index]
  const texts = onboardingTexts(page)
  const foot = onboardingFoot(index)
  const run = (does: 'close' | 'back' | 'next') => {
    if (does === 'close') onClose()
    else setIndex((i) => Math.max(0, Math.min(ONBOARDING_PAGES.length - 1, i + (does === 'next' ? 1 : -1))))
  }

  return (
    <ModalFrame
      open={open}
      onClose={onClose}
      labelledBy={titleId}
      describedBy={textId}
      wide
      className="qy-onboarding"
      primary={primary}
      data={{ 'data-page': page }}
    >
      <Illustration page={page} />
      <h2 id={titleId} className="vn-dialog__title">
        {t(texts.title)}
      </h2>
      <p id={textId} className="vn-dialog__text qy-onboarding__text">
        {t(texts.text)}
      </p>
      <div className="qy-onboarding__foot">
        <div className="qy-onboarding__dots">
          {ONBOARDING_PAGES.map((p, i) => (
            <button
              key={p}
              type="button"
              className="qy-onboarding__dot"
              aria-label={t('onboarding.page', { n: i + 1 })}
              aria-current={i === index ? 'step' : undefined}
              onClick={() => setIndex(i)}
            />
          ))}
        </div>
        <div className="qy-onboarding__buttons">
          <button type="button" className="vn-btn vn-btn--sm" onClick={() => run(foot.secondary.does)}>
            {t(foot.secondary.label)}
          </button>
          <button ref={primary} type="button" className="vn-btn vn-btn--sm vn-btn--solid" onClick={() => run(foot.primary.does)}>
            {t(foot.primary.label)}
          </button>
        </div>
      </div>
    </ModalFrame>
  )
}
