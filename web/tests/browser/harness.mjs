// What every browser test of the page uses: open() loads the built page with the clock pinned, a
// fixture, language, theme and width; every page error, console error and content-security-policy
// violation is collected and fails the test; shot() saves a screenshot for review. Every time
// limit of a test is multiplied by SLOWNESS (slow()); waits for a state (settled, afterPaint) take
// the place of fixed pauses.
import { mkdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { SLOWNESS, slow } from '../../../scripts/slowness.mjs'

const here = dirname(fileURLToPath(import.meta.url))

/**
 * SLOWNESS: how much slower than a quiet machine this one runs now. slow(ms): a time limit of `ms`
 * on a quiet machine, stretched for this one. Every explicit limit of a test (`{ timeout:
 * slow(5000) }`, a deadline of its own) goes through it; Playwright's default limits are stretched
 * already. Never for a time the page itself keeps (a toast's 5 s, a save's delay).
 */
export { SLOWNESS, slow }

/** Playwright's default limit for every wait and action, stretched. */
export const DEFAULT_TIMEOUT = slow(30_000)
/** Screenshots go to the repository root's build folder (not committed). */
export const SCREENSHOTS = join(here, '..', '..', '..', 'build', 'screenshots')

/** The moment every test starts at: Wednesday 12 March 2025, 09:00 local time. */
export const PINNED_NOW = '2025-03-12T09:00:00'

/** Installed before the page's own scripts: records CSP violations and the first frame. */
const PROBE = () => {
  window.__probe = { violations: [], firstFrame: null }
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__probe.violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}:${e.columnNumber}`)
  })
  requestAnimationFrame(() => {
    const root = document.documentElement
    window.__probe.firstFrame = {
      theme: root.getAttribute('data-theme'),
      lang: root.getAttribute('lang'),
      background: document.body ? getComputedStyle(document.body).backgroundColor : null,
      lineHeight: document.body ? getComputedStyle(document.body).lineHeight : null,
    }
  })
}

const seedMirror = (value) => localStorage.setItem('quillary:settings', value)

/**
 * Installed before the page's scripts: Date answers the pinned time, moving on with real time, so
 * that timers and frames stay real. window.__setNow(ms) moves the clock (tests then fire a focus
 * event, on which the page catches up).
 */
const PIN_CLOCK = (pinned) => {
  const RealDate = Date
  let offset = pinned - RealDate.now()
  function PinnedDate(...args) {
    if (!new.target) return new RealDate(RealDate.now() + offset).toString()
    return args.length === 0 ? new RealDate(RealDate.now() + offset) : new RealDate(...args)
  }
  PinnedDate.prototype = RealDate.prototype
  PinnedDate.now = () => RealDate.now() + offset
  PinnedDate.parse = RealDate.parse
  PinnedDate.UTC = RealDate.UTC
  window.Date = PinnedDate
  window.__setNow = (ms) => {
    offset = ms - RealDate.now()
  }
}

/** Resolves once the page has painted the next frame and run what was queued after it. */
export function afterPaint(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))))
}

/**
 * Resolves once a timer of `ms` set in the page now has fired. The page runs its timers in the
 * order they are due, so every timer it set before this one with a shorter delay (a debounce, a
 * toast's countdown) has run by then, however late a busy machine runs them: the way to let a
 * page's timer have its chance before asserting that it did nothing.
 */
export function pageTimer(page, ms) {
  return page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), ms)
}

/**
 * Types `text` as real key events sent to the browser all at once, not one round trip after the
 * other: a busy machine cannot space them out past a page's debounce (Playwright's keyboard.type
 * waits for each key, and a stall between two keys can last longer than 600 ms).
 */
export async function typeBurst(page, text) {
  const cdp = await page.context().newCDPSession(page)
  try {
    await Promise.all(
      [...text].flatMap((ch) => [
        cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: ch, text: ch, unmodifiedText: ch }),
        cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch }),
      ]),
    )
  } finally {
    await cdp.detach()
  }
}

/**
 * Waits until no call of the in-browser backend (of `method`, or of any) is waiting for its answer,
 * then for the frame that shows what the answers changed. Use it before asserting that something
 * did not happen: what a key or a click would have started has then had its chance to show,
 * however slow the machine.
 */
export async function settled(page, method) {
  await page.waitForFunction((m) => window.__quillary.pending(m ?? undefined) === 0, method ?? null)
  await afterPaint(page)
}

/** The first operation of the last batch the page sent to the in-browser planner. */
export function lastApplied(page) {
  return page.evaluate(() => window.__quillary.calls('apply').at(-1)[0][0])
}

/**
 * Undoes the newest batch from the activity panel, as the user would: Ctrl+Shift+A, Undo on the
 * newest batch (whose text must match `label`), then the panel closed again by its key.
 */
export async function undoFromActivity(page, label) {
  const panel = page.getByRole('complementary', { name: 'Activity' })
  await page.keyboard.press('Control+Shift+A')
  const newest = panel.locator('.qy-batch').first()
  await newest.locator('.qy-batch__text', { hasText: label }).waitFor()
  await newest.getByRole('button', { name: /^Undo/ }).click()
  await newest.locator('.qy-batch__undone').waitFor()
  await page.keyboard.press('Control+Shift+A')
  await panel.waitFor({ state: 'detached' })
}

/**
 * Waits until one day page is left: with full motion the page of the day before stays beside the
 * new one while it fades out, and a locator for "the" numeral or row would match both.
 */
export function oneDayPage(page) {
  return page.waitForFunction(() => document.querySelectorAll('.qy-day-switch').length === 1)
}

/** Moves the page's clock to a local time ("2025-03-12T10:00:00") and lets the page catch up. */
export async function setNow(page, time) {
  await page.evaluate((ms) => {
    window.__setNow(ms)
    window.dispatchEvent(new Event('focus'))
  }, new Date(time).getTime())
}

/**
 * A harness bound to one test: `open` pages, `problems` found on them, `check()` that throws when
 * there are any (the runner calls it after the test).
 */
export function createHarness(context, baseUrl) {
  const problems = []
  const pages = []

  /**
   * Opens the page. Options: fixture ("empty", "demo", "busy", "bench"; null for none), lang,
   * theme ("light" or "dark"), width and height, motion (true: full motion; default reduced),
   * now (an ISO local time; false: the real clock), params (more address parameters), settings
   * (a settings mirror to seed), path, allow (console error texts, as regular expressions, that
   * this test expects).
   */
  async function open(options = {}) {
    const {
      fixture = 'demo',
      lang = 'en',
      theme,
      width = 1120,
      height = 720,
      motion = false,
      now = PINNED_NOW,
      params = {},
      settings,
      allow = [],
      path = '/',
      wait = true,
    } = options
    const page = await context.newPage()
    pages.push(page)
    page.on('pageerror', (e) => problems.push(`page error: ${e.stack ?? e}`))
    page.on('console', (msg) => {
      if (msg.type() !== 'error') return
      const text = msg.text()
      if (allow.some((re) => re.test(text))) return
      problems.push(`console error: ${text}`)
    })
    await page.setViewportSize({ width, height })
    await page.emulateMedia({ reducedMotion: motion ? 'no-preference' : 'reduce', ...(theme ? { colorScheme: theme } : {}) })
    if (now) await page.addInitScript(PIN_CLOCK, new Date(now).getTime())
    await page.addInitScript(PROBE)
    const mirror = settings ?? (theme ? { theme, locale: 'system', weekStart: 1, reducedMotion: 'system' } : null)
    if (mirror) await page.addInitScript(seedMirror, JSON.stringify(mirror))
    const query = new URLSearchParams()
    if (fixture) query.set('fixture', fixture)
    if (lang) query.set('lang', lang)
    for (const [k, v] of Object.entries(params)) query.set(k, String(v))
    const qs = query.toString()
    await page.goto(`${baseUrl}${path}${qs ? `?${qs}` : ''}`)
    await page.waitForFunction(() => window.__probe?.firstFrame !== null)
    if (wait) await page.locator('.qy-app').waitFor()
    return page
  }

  async function check() {
    for (const page of pages) {
      if (page.isClosed()) continue
      try {
        const violations = await page.evaluate(() => window.__probe?.violations ?? [])
        for (const v of violations) problems.push(`CSP violation: ${v}`)
      } catch {
        // The page went away; its errors were collected as they came.
      }
    }
    if (problems.length) throw new Error(`the page reported problems:\n  ${problems.join('\n  ')}`)
  }

  return { open, check, problems }
}

/** Saves a screenshot as build/screenshots/<view>-<theme>-<lang>.png; answers the path. */
export async function shot(page, view, { theme = 'light', lang = 'en' } = {}) {
  mkdirSync(SCREENSHOTS, { recursive: true })
  const path = join(SCREENSHOTS, `${view}-${theme}-${lang}.png`)
  await page.screenshot({ path })
  return path
}
