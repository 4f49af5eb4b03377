import { afterEach, describe, expect, it, vi } from 'vitest'
import type { WeekStart } from '../calendar'
import { localeStore } from '../i18n'
import { MonthGrid, type MonthGridProps } from './MonthGrid'
import { act, press, render, type Rendered } from './testRender'

const shown: Rendered[] = []
afterEach(() => {
  for (const view of shown.splice(0)) view.unmount()
  act(() => localeStore.getState().setLocale('en'))
})

function grid(props: Partial<MonthGridProps> = {}) {
  const all: MonthGridProps = {
    month: '2025-03',
    weekStart: 1,
    selected: '2025-03-14',
    today: '2025-03-12',
    active: '2025-03-20',
    onStepMonth: vi.fn(),
    onPick: vi.fn(),
    ...props,
  }
  const view = render(<MonthGrid {...all} />)
  shown.push(view)
  const el = view.container
  const days = [...el.querySelectorAll<HTMLButtonElement>('[role="grid"] [role="row"] [role="gridcell"]')]
  const day = (date: string) => el.querySelector<HTMLButtonElement>(`[data-date="${date}"]`)!
  const where = (test: (b: HTMLButtonElement) => boolean) => days.filter(test).map((b) => b.dataset.date)
  return { el, props: all, days, day, where, grid: el.querySelector<HTMLElement>('[role="grid"]')! }
}

describe('month grid', () => {
  it.each([
    // week start, weekday names in column order, first and last day shown
    [1 as WeekStart, ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'], '2025-02-24', '2025-04-06'],
    [7 as WeekStart, ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'], '2025-02-23', '2025-04-05'],
  ])('with weeks from day %i: a header row of the weekdays, then six weeks of seven days from the week’s first day', (weekStart, names, first, last) => {
    const { el, days, where } = grid({ weekStart })
    const heads = [...el.querySelectorAll<HTMLElement>('[role="grid"] > [role="row"] [role="columnheader"]')]
    expect(heads.map((h) => h.getAttribute('aria-label'))).toEqual(names)
    expect(heads.map((h) => h.textContent)).toEqual(names.map((n) => n[0]))
    expect(el.querySelectorAll('[role="row"]:not(.qy-cal__row--head)')).toHaveLength(6)
    for (const row of el.querySelectorAll('[role="row"]:not(.qy-cal__row--head)')) expect(row.querySelectorAll('[role="gridcell"]')).toHaveLength(7)
    expect([days[0].dataset.date, days.at(-1)!.dataset.date]).toEqual([first, last])
    // Each day follows the one before it.
    for (let i = 1; i < days.length; i++) expect(Date.parse(days[i].dataset.date!) - Date.parse(days[i - 1].dataset.date!)).toBe(86_400_000)
    expect(where((b) => b.hasAttribute('data-outside')).every((d) => !d!.startsWith('2025-03'))).toBe(true)
    expect(where((b) => !b.hasAttribute('data-outside'))).toHaveLength(31)
  })

  it('names each day by its long date and shows its number', () => {
    const { day } = grid()
    expect(day('2025-03-09').getAttribute('aria-label')).toBe('Sunday, March 9, 2025')
    expect(day('2025-03-09').querySelector('.qy-cal__disc .qy-cal__num')!.textContent).toBe('9')
    expect(day('2025-04-01').getAttribute('aria-label')).toBe('Tuesday, April 1, 2025')
  })

  it.each([
    // selected, today, active: the one day of each, also outside the shown month
    ['2025-03-14', '2025-03-12', '2025-03-20'],
    ['2025-04-02', '2025-02-27', '2025-04-06'],
    [null, '2025-03-12', '2025-03-01'],
  ])('selected %s, today %s, active %s: only those days carry the marks, only the active one is in the tab order', (selected, today, active) => {
    const { where } = grid({ selected, today, active })
    expect(where((b) => b.getAttribute('aria-selected') === 'true')).toEqual(selected ? [selected] : [])
    expect(where((b) => b.getAttribute('aria-selected') !== 'true' && b.getAttribute('aria-selected') !== 'false')).toEqual([])
    expect(where((b) => b.getAttribute('aria-current') === 'date')).toEqual([today])
    expect(where((b) => b.hasAttribute('aria-current') && b.getAttribute('aria-current') !== 'date')).toEqual([])
    expect(where((b) => b.tabIndex === 0)).toEqual([active])
    expect(where((b) => b.tabIndex !== -1 && b.tabIndex !== 0)).toEqual([])
  })

  it('is named by the month’s label element when given its id, otherwise by a label of its own', () => {
    const named = grid({ labelId: 'cal-month' })
    const label = named.el.querySelector('.qy-cal__head .qy-cal__month')!
    expect(label.id).toBe('cal-month')
    expect(label.textContent).toBe('Mar 2025')
    expect(named.grid.getAttribute('aria-labelledby')).toBe('cal-month')
    expect(named.grid.hasAttribute('aria-label')).toBe(false)

    const own = grid({ month: '2025-11' })
    expect(own.el.querySelector('.qy-cal__month')!.hasAttribute('id')).toBe(false)
    expect(own.grid.getAttribute('aria-label')).toBe('Nov 2025')
    expect(own.grid.hasAttribute('aria-labelledby')).toBe(false)
  })

  it('follows the language: month, weekdays and day labels in Chinese', () => {
    act(() => localeStore.getState().setLocale('zh-Hans'))
    const { el, grid: g, day } = grid()
    expect(g.getAttribute('aria-label')).toBe('2025年3月')
    expect(el.querySelector('[role="columnheader"]')!.getAttribute('aria-label')).toBe('星期一')
    expect(day('2025-03-12').getAttribute('aria-label')).toBe('2025年3月12日 星期三')
    expect([...el.querySelectorAll('.qy-cal__head button')].map((b) => b.getAttribute('aria-label'))).toEqual(['上个月', '下个月'])
  })

  it('picks a clicked day, steps the month by its buttons and leaves the keys to its caller', () => {
    const onKeyDown = vi.fn()
    const { el, props, day } = grid({ onKeyDown })
    act(() => day('2025-04-03').click())
    expect(props.onPick).toHaveBeenCalledExactlyOnceWith('2025-04-03')
    act(() => el.querySelector<HTMLButtonElement>('button[aria-label="Previous month"]')!.click())
    act(() => el.querySelector<HTMLButtonElement>('button[aria-label="Next month"]')!.click())
    expect(vi.mocked(props.onStepMonth).mock.calls).toEqual([[-1], [1]])
    const key = press(day('2025-03-20'), 'ArrowRight')
    expect(onKeyDown).toHaveBeenCalledOnce()
    expect(key.defaultPrevented).toBe(false)
    expect(props.onStepMonth).toHaveBeenCalledTimes(2)
  })

  it('without marks a day has no dot; with them each day has its mark slot and data-mark', () => {
    const plain = grid()
    expect(plain.el.querySelectorAll('.qy-cal__mark')).toHaveLength(0)
    expect(plain.where((b) => b.hasAttribute('data-mark'))).toEqual([])

    const marks: Record<string, string> = { '2025-03-12': 'solid', '2025-03-13': 'hollow', '2025-04-01': 'solid' }
    const marked = grid({ mark: (date) => marks[date] ?? null })
    expect(marked.el.querySelectorAll('.qy-cal__day > .qy-cal__mark[aria-hidden="true"]')).toHaveLength(42)
    expect(Object.fromEntries(marked.days.filter((b) => b.hasAttribute('data-mark')).map((b) => [b.dataset.date, b.dataset.mark]))).toEqual(marks)
  })

  it('draws a caller’s decoration behind the number with the day’s state, and hands the weeks to a wrapper', () => {
    const { el, day } = grid({
      disc: (d) => (d.selected || d.today ? <i className="behind" data-state={`${d.date}:${d.selected}:${d.today}`} /> : null),
      weeks: (rows) => <div className="wrap">{rows}</div>,
    })
    expect([...el.querySelectorAll('.behind')].map((b) => b.getAttribute('data-state'))).toEqual(['2025-03-12:false:true', '2025-03-14:true:false'])
    expect(day('2025-03-14').querySelector('.qy-cal__disc')!.firstElementChild!.className).toBe('behind')
    const wrap = el.querySelector('[role="grid"] > .wrap')!
    expect(wrap.querySelectorAll(':scope > [role="row"]')).toHaveLength(6)
    expect(el.querySelector('[role="grid"] > .qy-cal__row--head')).not.toBeNull()
  })
})
