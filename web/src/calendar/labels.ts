// Date labels in both languages, formatted with date-fns (weekday and month names from its
// English default and its zh-CN locale).
import { format } from 'date-fns'
import { zhCN } from 'date-fns/locale'
import type { Locale } from '../i18n'
import { addDays, isoWeek, localMidnight, requireDate, weekdayOrder, type WeekStart } from './dates'

/** Local midnight of a date. */
export function localDate(date: string): Date {
  return localMidnight(requireDate(date))
}

function monthDate(month: string): Date {
  return localDate(`${month}-01`)
}

const zh = { locale: zhCN }

/** "Mon · Nov 2026 · W47" / "周一 · 2026年11月 · 第47周" */
export function dayHeaderLabel(date: string, locale: Locale): string {
  const d = localDate(date)
  const { week } = isoWeek(date)
  if (locale === 'zh-Hans') return `${format(d, 'EEE', zh)} · ${format(d, 'yyyy年M月')} · 第${week}周`
  return `${format(d, 'EEE')} · ${format(d, 'MMM yyyy')} · W${week}`
}

/** "Monday, November 16, 2026" / "2026年11月16日 星期一" */
export function longDateLabel(date: string, locale: Locale): string {
  const d = localDate(date)
  if (locale === 'zh-Hans') return `${format(d, 'yyyy年M月d日')} ${format(d, 'EEEE', zh)}`
  return format(d, 'EEEE, MMMM d, yyyy')
}

/** "Nov 2026" / "2026年11月" */
export function monthLabel(month: string, locale: Locale): string {
  const d = monthDate(month)
  return locale === 'zh-Hans' ? format(d, 'yyyy年M月') : format(d, 'MMM yyyy')
}

interface WeekdayHeader {
  short: string
  full: string
}

const SHORT_EN = ['M', 'T', 'W', 'T', 'F', 'S', 'S']
const SHORT_ZH = ['一', '二', '三', '四', '五', '六', '日']
/** A Monday: weekday index i is this date plus i days. */
const A_MONDAY = '2026-11-16'

/** The seven column headers of a week, in display order. */
export function weekdayHeaders(weekStart: WeekStart, locale: Locale): WeekdayHeader[] {
  return weekdayOrder(weekStart).map((i) => {
    const d = localDate(addDays(A_MONDAY, i))
    return locale === 'zh-Hans'
      ? { short: SHORT_ZH[i], full: format(d, 'EEEE', zh) }
      : { short: SHORT_EN[i], full: format(d, 'EEEE') }
  })
}

/** "2026.11.16" */
export function dottedDate(date: string): string {
  return date.replace(/-/g, '.')
}

/** "Mon, Nov 16" / "11月16日 周一"; the year is added when `today` is in another year. */
export function shortDateLabel(date: string, locale: Locale, today?: string): string {
  const d = localDate(date)
  const otherYear = today !== undefined && today.slice(0, 4) !== date.slice(0, 4)
  if (locale === 'zh-Hans') {
    return `${format(d, otherYear ? 'yyyy年M月d日' : 'M月d日')} ${format(d, 'EEE', zh)}`
  }
  return format(d, otherYear ? 'EEE, MMM d, yyyy' : 'EEE, MMM d')
}
