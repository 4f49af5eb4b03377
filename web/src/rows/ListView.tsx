// The frame of the list views (Upcoming, Unscheduled, Routines, Settings): a titled page whose
// groups stand in one column and appear one after another. The day page's groups are these groups.
import { useId, type ReactNode } from 'react'
import { Reveal } from '../components'
import type { EntranceVariant } from '../prefs'
import './listView.css'

interface ListViewProps {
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
const MAX_REVEAL_INDEX = 8

interface ListGroupProps {
  /** A text or an element (a button, for Upcoming's days); none for a group without heading. */
  heading?: ReactNode
  /** The heading's id, for a page that refers to it; the group makes one of its own otherwise. */
  headingId?: string
  /** A class of the heading beside the groups' own. */
  headingClassName?: string
  /** Reveal order, from 1 (the header is 0). */
  index: number
  className?: string
  /** The entrance: the list views' (the default) or a day page's. */
  variant?: EntranceVariant
  /**
   * Whether the group plays its entrance (true by default). A page whose groups enter with it draws
   * a group that shows up later at once.
   */
  enters?: boolean
  /**
   * Whether the group's position follows layout changes around it (true by default). A day page
   * comes and goes as a whole, and its groups keep their places within it.
   */
  tracksLayout?: boolean
  children?: ReactNode
}

export function ListGroup({ heading, headingId, headingClassName, index, className, variant, enters = true, tracksLayout = true, children }: ListGroupProps) {
  const ownId = 'qy-lg' + useId().replace(/[^A-Za-z0-9]/g, '')
  const id = headingId ?? ownId
  const hasHeading = heading !== undefined && heading !== null && heading !== false
  return (
    <Reveal
      as="section"
      variant={variant}
      index={Math.min(index, MAX_REVEAL_INDEX)}
      layout={tracksLayout ? 'position' : undefined}
      className={['qy-listgroup', className].filter(Boolean).join(' ')}
      aria-labelledby={hasHeading ? id : undefined}
      // Reveal hands its other props to its motion element: a group that does not enter starts where it ends.
      {...(enters ? {} : { initial: false as const })}
    >
      {hasHeading ? (
        <h2 id={id} className={['vn-label qy-listgroup__heading', headingClassName].filter(Boolean).join(' ')}>
          {heading}
        </h2>
      ) : null}
      {children}
    </Reveal>
  )
}
