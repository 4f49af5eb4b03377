// Sample planners for the in-browser backend, built by applying operations through the mock core.
import { MockCore, type Clock } from './core'
import { emptyState, type MockState } from './records'
import { addDays, todayOf } from '../calendar'
import { mulberry32 } from '../lib'

export const FIXTURES = ['empty', 'busy', 'demo', 'bench'] as const
export type FixtureName = (typeof FIXTURES)[number]

/** A clock held at one local time that the fixture builder moves along. */
function movableClock(start: Date): Clock & { set(day: string, time: string): void } {
  let current = new Date(start)
  const clock = (() => new Date(current)) as Clock & { set(day: string, time: string): void }
  clock.set = (day, time) => {
    const [y, m, d] = day.split('-').map(Number)
    const [hh, mm] = time.split(':').map(Number)
    current = new Date(y, m - 1, d, hh, mm, 0)
  }
  return clock
}

type Op = Record<string, unknown>
const add = (task: Record<string, unknown>): Op => ({ type: 'task.add', task })
const done = (id: string): Op => ({ type: 'task.update', id, patch: { status: 'done' } })

function applyOk(core: MockCore, ops: Op[], actor = 'user'): string[] {
  const result = core.dispatch('apply', { ops, actor }) as { results: { ok: boolean; id?: string; error?: { message: string } }[] }
  const ids: string[] = []
  for (const r of result.results) {
    if (!r.ok) throw new Error(`fixture operation failed: ${r.error?.message}`)
    ids.push(r.id ?? '')
  }
  return ids
}

function finish(core: MockCore): void {
  core.state.changes = []
  core.state.nextChangeId = 1
  for (const key of Object.keys(core.state.meta)) if (key.startsWith('redo_stack:')) delete core.state.meta[key]
}

function buildDemo(core: MockCore, clock: ReturnType<typeof movableClock>, today: string): void {
  const day = (n: number) => addDays(today, n)
  clock.set(day(-7), '08:00')
  applyOk(core, [
    { type: 'routine.add', routine: { id: 'rt-standup', title: 'Standup', cadence: 'daily', startTime: '09:30', endTime: '09:45' } },
    { type: 'routine.add', routine: { id: 'rt-inbox', title: 'Inbox zero 清空收件箱', cadence: 'weekday' } },
    { type: 'routine.add', routine: { id: 'rt-review', title: 'Weekly review', cadence: 'weekly', weekdayMask: 16, startTime: '16:00', endTime: '17:00' } },
  ])
  // A week of history: each past day opened in the morning, routine tasks mostly completed.
  const pastNotes: Record<number, string> = {
    [-6]: '# Planning\n\n- Draft the Q3 roadmap\n- [x] Book the venue\n- [ ] Send invitations\n\n> Ship small, ship often.',
    [-4]: '## 周会记录\n\n1. 讨论了新版本的发布计划\n2. **下周** 完成设计稿\n\n- [ ] 跟进客户反馈',
    [-2]: '# Reading notes\n\n*Deep Work* — chapter 3. The idea of `attention residue` stuck with me.',
  }
  for (let n = -7; n <= -1; n++) {
    clock.set(day(n), '08:30')
    const page = core.dispatch('dayGet', { date: day(n) }) as { tasks: { id: string }[] }
    const ops: Op[] = []
    page.tasks.forEach((t, i) => {
      if ((i + n) % 4 !== 0) ops.push(done(t.id))
    })
    const extra = applyOk(core, [
      add({ title: n % 2 ? 'Reply to Mia about the offsite' : '整理上周的报销单', scheduledDate: day(n), startTime: '11:00', endTime: '11:30' }),
      add({ title: 'Water the plants', scheduledDate: day(n) }),
    ])
    clock.set(day(n), '18:00')
    if (ops.length) applyOk(core, ops)
    applyOk(core, [done(extra[1])])
    if (pastNotes[n]) applyOk(core, [{ type: 'note.write', date: day(n), mode: 'append', markdown: pastNotes[n] }])
  }
  clock.set(day(-2), '10:00')
  applyOk(core, [add({ title: 'Renew passport', scheduledDate: day(-2) }), add({ title: 'Call the bank 给银行打电话', scheduledDate: day(-1) })])
  // Today: six tasks, three timed, two done; routine tasks come on first load of today.
  clock.set(today, '08:00')
  const ids = applyOk(core, [
    add({ title: 'Design review 设计评审', scheduledDate: today, startTime: '10:00', endTime: '11:00', note: 'Bring the new mockups.' }),
    add({ title: 'Lunch with Sam', scheduledDate: today, startTime: '12:30', endTime: '13:30' }),
    add({ title: 'Dentist', scheduledDate: today, startTime: '15:00' }),
    add({ title: 'Write release notes', scheduledDate: today }),
    add({ title: '买菜：牛奶、鸡蛋、面包', scheduledDate: today }),
    add({ title: 'Pay the electricity bill', scheduledDate: today }),
  ])
  clock.set(today, '09:00')
  applyOk(core, [done(ids[2]), done(ids[5])])
  applyOk(core, [
    { type: 'note.write', date: today, mode: 'append', markdown: '# Today\n\n- Focus: finish the **release notes**\n- [ ] Ask Sam about the budget\n\n今天的重点是发布说明。' },
  ])
  // The coming ten days and four unscheduled tasks.
  const upcoming = ['Quarterly planning', 'Flight to Berlin ✈️', 'Team dinner 团队聚餐', 'Submit the grant report', 'Haircut', 'Mum’s birthday 🎂', 'Gym with Alex', 'Car service']
  applyOk(
    core,
    upcoming.map((title, i) => add({ title, scheduledDate: day(1 + ((i * 5) % 10)), ...(i % 3 === 0 ? { startTime: `${String(9 + i).padStart(2, '0')}:00` } : {}) })),
  )
  applyOk(core, [
    add({ title: 'Read “The Pragmatic Programmer”' }),
    add({ title: '学习 TypeScript 泛型' }),
    add({ title: 'Sort out old photos', note: 'Start with 2019.' }),
    add({ title: 'Plan the garden' }),
  ])
  finish(core)
  // One assistant batch on top, so the activity panel opens on it.
  clock.set(today, '09:15')
  applyOk(
    core,
    [
      add({ title: 'Prepare slides for the design review', scheduledDate: day(3), startTime: '14:00', endTime: '15:00', sourceRef: 'claude-demo-1' }),
      { type: 'note.write', date: today, mode: 'append', markdown: '## From Claude\n\n- Added a slot to prepare the design review slides.' },
    ],
    'agent:Claude',
  )
}

function buildBusy(core: MockCore, clock: ReturnType<typeof movableClock>, today: string): void {
  const rand = mulberry32(47)
  const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)]
  const titles = ['Email follow-ups', 'Code review', '写周报', 'Call with design', 'Groceries', '健身', 'Fix the flaky test', 'Read a chapter', 'Budget check', '整理文件', 'Plan the sprint', 'Pay invoices']
  const day = (n: number) => addDays(today, n)
  clock.set(day(-90), '07:00')
  applyOk(core, [
    { type: 'routine.add', routine: { title: 'Morning pages', cadence: 'daily', startTime: '07:30', endTime: '08:00' } },
    { type: 'routine.add', routine: { title: 'Standup', cadence: 'weekday', startTime: '09:30' } },
    { type: 'routine.add', routine: { title: 'Pay rent 交房租', cadence: 'monthly', monthdayMask: 1 } },
  ])
  for (let n = -90; n <= -1; n++) {
    clock.set(day(n), '08:00')
    const page = core.dispatch('dayGet', { date: day(n) }) as { tasks: { id: string }[] }
    const count = 4 + Math.floor(rand() * 7)
    const ops: Op[] = []
    for (let i = 0; i < count; i++) {
      const timed = rand() < 0.4
      const hour = 8 + Math.floor(rand() * 10)
      ops.push(add({ title: pick(titles), scheduledDate: day(n), ...(timed ? { startTime: `${String(hour).padStart(2, '0')}:00`, endTime: `${String(hour).padStart(2, '0')}:45` } : {}) }))
    }
    const ids = [...page.tasks.map((t) => t.id), ...applyOk(core, ops)]
    clock.set(day(n), '19:00')
    const finished = ids.filter(() => rand() < 0.8).map(done)
    if (finished.length) applyOk(core, finished)
    if (rand() < 0.6) applyOk(core, [{ type: 'note.write', date: day(n), mode: 'append', markdown: `## ${pick(['Notes', '笔记', 'Log'])}\n\n- ${pick(titles)}\n- ${pick(titles)}` }])
  }
  clock.set(today, '07:00')
  applyOk(core, Array.from({ length: 40 }, (_, i) => add({ title: `${pick(titles)} #${i + 1}`, scheduledDate: today, ...(i % 3 === 0 ? { startTime: `${String(8 + (i % 12)).padStart(2, '0')}:15` } : {}) })))
  const next: Op[] = []
  for (let n = 1; n <= 14; n++) next.push(add({ title: pick(titles), scheduledDate: day(n) }), add({ title: pick(titles), scheduledDate: day(n) }))
  applyOk(core, next)
  applyOk(core, Array.from({ length: 12 }, () => add({ title: pick(titles) })))
  finish(core)
}

/**
 * A planner for speed measurements: 300 tasks today, 300 over the next fourteen days, a note of
 * about 100 KB, two monthly routines with a year of finished instances and 500 batches in the
 * change log.
 */
function buildBench(core: MockCore, clock: ReturnType<typeof movableClock>, today: string): void {
  const rand = mulberry32(300)
  const words = ['review', 'draft', 'call', 'plan', 'fix', 'read', 'write', '整理', '准备', '跟进', 'budget', 'design', 'report', 'email']
  const title = (i: number) => `${words[Math.floor(rand() * words.length)]} ${words[Math.floor(rand() * words.length)]} #${i + 1}`
  clock.set(today, '07:00')
  const ops: Op[] = []
  for (let i = 0; i < 300; i++) {
    const timed = i % 4 === 0
    const hour = 6 + (i % 16)
    const minute = (i * 5) % 60
    ops.push(
      add({
        title: title(i),
        scheduledDate: today,
        ...(i % 7 === 0 ? { note: `Line one of note ${i + 1}\nmore` } : {}),
        ...(timed ? { startTime: `${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}`, endTime: `${String(hour).padStart(2, '0')}:59` } : {}),
      }),
    )
  }
  const ids = applyOk(core, ops)
  applyOk(core, ids.filter((_, i) => i % 5 === 0).map(done))
  // The next fourteen days: 300 tasks for Upcoming, a quarter timed and a tenth finished.
  const coming: Op[] = []
  for (let i = 0; i < 300; i++) {
    const hour = String(7 + (i % 12)).padStart(2, '0')
    coming.push(add({ title: `upcoming ${words[i % words.length]} #${i + 1}`, scheduledDate: addDays(today, 1 + (i % 14)), ...(i % 4 === 1 ? { startTime: `${hour}:30` } : {}) }))
  }
  const comingIds = applyOk(core, coming)
  applyOk(core, comingIds.filter((_, i) => i % 10 === 3).map(done))
  const paragraph = '- [ ] Follow up on the numbers in the weekly report, then update the summary for the team. 跟进周报里的数字。\n'
  let note = '# Bench note\n\n'
  while (note.length < 100_000) note += paragraph
  applyOk(core, [{ type: 'note.write', date: today, mode: 'append', markdown: note }])
  // Two monthly routines with a year of finished instances, on days of the month other than
  // today's: search hits a year apart whose sources are not in the day cache.
  const dayOfMonth = Number(today.slice(8, 10))
  const [reviewDay, rentDay] = [14, 15, 16].filter((d) => d !== dayOfMonth)
  const [reviewId, rentId] = applyOk(core, [
    { type: 'routine.add', routine: { title: 'Monthly review 月度回顾', cadence: 'monthly', monthdayMask: 2 ** (reviewDay - 1) } },
    { type: 'routine.add', routine: { title: 'Pay rent 交房租', cadence: 'monthly', monthdayMask: 2 ** (rentDay - 1) } },
  ])
  const [year, month] = today.split('-').map(Number)
  for (let back = 1; back <= 12; back++) {
    const first = new Date(year, month - 1 - back, 1)
    const ym = `${first.getFullYear()}-${String(first.getMonth() + 1).padStart(2, '0')}`
    for (const [d, routineId] of [[reviewDay, reviewId], [rentDay, rentId]] as const) {
      const date = `${ym}-${String(d).padStart(2, '0')}`
      clock.set(date, '08:00')
      const page = core.dispatch('dayGet', { date }) as { tasks: { id: string; sourceRef: string | null }[] }
      const instance = page.tasks.find((t) => t.sourceRef === routineId)
      if (instance) applyOk(core, [done(instance.id)])
    }
  }
  clock.set(today, '07:30')
  finish(core)
  for (let b = 0; b < 500; b++) {
    clock.set(today, `08:${String(b % 60).padStart(2, '0')}`)
    const id = ids[Math.floor(rand() * ids.length)]
    const actor = b % 3 === 0 ? 'agent:Claude' : 'user'
    applyOk(core, [{ type: 'task.update', id, patch: { note: `edit ${b}` } }], actor)
  }
}

/** Builds a fixture's state as of the given moment. Ids come from the given generator. */
export function buildFixture(name: FixtureName, now: Date, newId?: () => string): MockState {
  const clock = movableClock(now)
  const core = new MockCore({ state: emptyState(), clock, newId })
  const today = todayOf(now)
  if (name === 'demo') buildDemo(core, clock, today)
  else if (name === 'busy') buildBusy(core, clock, today)
  else if (name === 'bench') buildBench(core, clock, today)
  return core.state
}
