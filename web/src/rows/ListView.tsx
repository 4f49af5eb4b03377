// The frame of the list views (Upcoming, Unscheduled, Routines, Settings): a titled page whose
// groups stand in one column and appear one after another.
import { useId, type ReactNode } from 'react'
import { Reveal } from '../components'
import './listView.css'

export interface ListViewProps {
  title: string
  /** The page's accessible name; the title when not given. */
  label?: string
  className?: string
  /** A notice is showing over the page (the page keeps room for it at the bottom). */
  notice?: boolean
  children?: ReactNode
}

export function ListView({ title, label, className, notice, children }: ListViewProps) {
  return (
    <div className={['qy-listview', className].filter(Boolean).join(' ')} data-notice={notice ? '' : undefined}>
      <article className="qy-listview__content" aria-label={label ?? title}>
        <Reveal as="header" index={0} className="qy-listview__head">
          <h1 className="vn-label qy-listview__title">{title}</h1>
        </Reveal>
        <div className="qy-listview__groups">{children}</div>
      </article>
    </div>
  )
}

/** Groups reveal one after another, but never wait longer than the eighth. */
export const MAX_REVEAL_INDEX = 8

export interface ListGroupProps {
  /** A text or an element (a button, for Upcoming's days); none for a group without heading. */
  heading?: ReactNode
  /** Reveal order, from 1 (the header is 0). */
  index: number
  className?: string
  children?: ReactNode
}

export function ListGroup({ heading, index, className, children }: ListGroupProps) {
  const headingId = 'qy-lg' + useId().replace(/[^A-Za-z0-9]/g, '')
  const hasHeading = heading !== undefined && heading !== null && heading !== false
  return (
    <Reveal
      as="section"
      index={Math.min(index, MAX_REVEAL_INDEX)}
      layout="position"
      className={['qy-listgroup', className].filter(Boolean).join(' ')}
      aria-labelledby={hasHeading ? headingId : undefined}
    >
      {hasHeading ? (
        <h2 id={headingId} className="vn-label qy-listgroup__heading">
          {heading}
        </h2>
      ) : null}
      {children}
    </Reveal>
  )
}
