// What the data layer needs of the page's language: catalog texts, batch labels, short dates.
import type { Toast } from '../stores'

type TextParams = Record<string, string | number>

export interface Texts {
  t(key: string, params?: TextParams): string
  /** A batch label from the core in the user's language. */
  batchLabel(label: string): string
  /** A short date label ("Wed, Nov 18"), with the year when it differs from today's. */
  shortDate(date: string, today: string): string
}

/** A toast as the toast store takes it. */
export type ToastInput = Toast
export type Notify = (toast: ToastInput) => unknown

export type { ViewContext } from '../stores'
