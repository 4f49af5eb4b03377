// An element that appears with the page's entrance animation, staggered by its index.
import type { ComponentPropsWithoutRef, ElementType, ReactNode } from 'react'
import { motion } from 'motion/react'
import { durations, easings, entrance, useReducedMotion, type EntranceVariant } from '../prefs'
import { useSwitchInstant } from './PageSwitch'

type Tag = 'div' | 'section' | 'header' | 'li' | 'ul' | 'p' | 'span' | 'h1' | 'h2' | 'nav' | 'footer' | 'button'

type RevealProps = {
  as?: Tag
  variant?: EntranceVariant
  index?: number
  layout?: boolean | 'position'
  className?: string
  /** For `as` "button". */
  type?: 'button'
  children?: ReactNode
} & Omit<ComponentPropsWithoutRef<'div'>, 'onAnimationStart' | 'onDrag' | 'onDragStart' | 'onDragEnd' | 'style'> & {
    style?: Record<string, string | number>
  }

export function Reveal({ as = 'div', variant = 'default', index = 0, layout, className, children, ...rest }: RevealProps) {
  const reduced = useReducedMotion()
  const instant = useSwitchInstant()
  const e = entrance({ variant, index, reduced: reduced || instant })
  const Component = motion[as] as ElementType
  const layoutTransition = reduced ? { duration: 0 } : { duration: durations.slow, ease: easings.out }
  return (
    <Component
      className={className}
      initial={e.initial}
      animate={e.animate}
      transition={{ ...e.transition, ...(layout ? { layout: layoutTransition } : {}) }}
      layout={layout}
      {...rest}
    >
      {children}
    </Component>
  )
}
