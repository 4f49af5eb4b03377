// The introduction's three small scenes: a day page beside its month, adding in one line, and an
// assistant moving a task. Their loops are drawn by the style sheet and stop under reduced motion.
import type { JSX, ReactNode } from 'react'
import { Check, Plus } from 'lucide-react'
import { useT } from '../i18n'
import type { OnboardingPage } from './flow'

type Kind = 'routine' | 'task' | 'done'

function SampleRow({ kind, time, name, className }: { kind: Kind; time?: ReactNode; name: string; className?: string }) {
  return (
    <div className={['qy-onb-row', `qy-onb-row--${kind}`, className].filter(Boolean).join(' ')}>
      <span className="qy-onb-row__box">{kind === 'done' ? <Check size={9} strokeWidth={2.5} aria-hidden /> : null}</span>
      {time ? <span className="qy-onb-row__time">{time}</span> : null}
      <span className="qy-onb-row__name">{name}</span>
    </div>
  )
}

const MONTH_DAYS = Array.from({ length: 28 }, (_, i) => i + 2)
const SAMPLE_TODAY = 21

function DayScene() {
  const t = useT()
  return (
    <div className="qy-onb-art__scene qy-onb-day">
      <div className="qy-onb-day__side">
        <div className="qy-onb-art__label">{t('onboarding.sample.month')}</div>
        <div className="qy-onb-day__grid">
          {MONTH_DAYS.map((n) => (
            <span key={n} className={n === SAMPLE_TODAY ? 'qy-onb-day__today' : undefined}>
              {n}
            </span>
          ))}
        </div>
      </div>
      <div className="qy-onb-art__page">
        <div className="qy-onb-art__date">{t('onboarding.sample.date')}</div>
        <SampleRow kind="routine" time="09:30" name={t('onboarding.sample.standup')} />
        <SampleRow kind="task" time="14:00" name={t('onboarding.sample.review')} />
        <SampleRow kind="done" name={t('onboarding.sample.report')} />
        <div className="qy-onb-art__label qy-onb-day__note">{t('group.note')}</div>
        <span className="qy-onb-art__rule" />
        <span className="qy-onb-art__rule qy-onb-art__rule--short" />
      </div>
    </div>
  )
}

function AddScene() {
  const t = useT()
  return (
    <div className="qy-onb-art__scene">
      <div className="qy-onb-art__page">
        <div className="qy-onb-art__date">{t('onboarding.sample.tomorrow')}</div>
        <SampleRow kind="routine" time="10:00" name={t('onboarding.sample.standup')} />
        <SampleRow kind="task" time="14:00" name={t('onboarding.sample.review')} className="qy-onb-add__new" />
        <div className="qy-onb-add__line">
          <Plus size={12} strokeWidth={1.5} aria-hidden />
          <span className="qy-onb-add__typed">
            {t('onboarding.sample.typed')}
            <span className="qy-onb-add__caret" />
          </span>
        </div>
      </div>
    </div>
  )
}

function AgentScene() {
  const t = useT()
  const time = (
    <span className="qy-onb-agent__times">
      <span className="qy-onb-agent__old">14:00</span>
      <span className="qy-onb-agent__new">15:00</span>
    </span>
  )
  return (
    <div className="qy-onb-art__scene qy-onb-agent">
      <div className="qy-onb-agent__chat">
        <div className="qy-onb-art__label">{t('onboarding.sample.agent')}</div>
        <div className="qy-onb-agent__ask">{t('onboarding.sample.ask')}</div>
        <div className="qy-onb-agent__reply">{t('onboarding.sample.reply')}</div>
      </div>
      <div className="qy-onb-art__page">
        <div className="qy-onb-art__date">{t('date.today')}</div>
        <SampleRow kind="routine" time="09:30" name={t('onboarding.sample.standup')} />
        <SampleRow kind="task" time={time} name={t('onboarding.sample.review')} />
      </div>
      <div className="qy-onb-agent__toast">
        <span>{t('onboarding.sample.toast')}</span>
        <span className="qy-onb-agent__undo">{t('toast.undo')}</span>
      </div>
    </div>
  )
}

const SCENES: Record<OnboardingPage, () => JSX.Element> = { day: DayScene, add: AddScene, agent: AgentScene }

/** The page's scene; keyed by the page, so its loop starts from the beginning on every page change. */
export function Illustration({ page }: { page: OnboardingPage }) {
  const Scene = SCENES[page]
  return (
    <div className="qy-onb-art" aria-hidden="true" data-scene={page}>
      <Scene key={page} />
    </div>
  )
}
