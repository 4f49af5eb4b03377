// The browser test cases. Each gets a fresh browser profile.
import assert from 'node:assert/strict'

const DARK_CANVAS = 'rgb(22, 22, 22)'
const LIGHT_CANVAS = 'rgb(238, 238, 238)'

/** Records, from before the page's own scripts, what the first frame shows and every CSP violation. */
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

const seedSettings = (value) => (v) => localStorage.setItem('quillary:settings', v)

async function open(context, url, { settings } = {}) {
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.addInitScript(PROBE)
  if (settings) await page.addInitScript(seedSettings(), JSON.stringify(settings))
  await page.goto(url)
  await page.waitForFunction(() => window.__probe?.firstFrame !== null)
  return { page, errors }
}

const probe = (page) => page.evaluate(() => window.__probe)

export const tests = [
  {
    name: 'a stored dark preference is on the first frame, with the dark background',
    context: { colorScheme: 'light' },
    async run({ context, url }) {
      const { page } = await open(context, `${url}/?fixture=empty`, { settings: { theme: 'dark', locale: 'en', weekStart: 1, reducedMotion: 'system' } })
      const { firstFrame } = await probe(page)
      assert.equal(firstFrame.theme, 'dark')
      assert.equal(firstFrame.background, DARK_CANVAS)
    },
  },
  {
    name: 'theme "system" follows a dark system without data-theme; "light" wins over it',
    context: { colorScheme: 'dark' },
    async run({ context, url }) {
      const { page } = await open(context, `${url}/?fixture=empty`)
      let { firstFrame } = await probe(page)
      assert.equal(firstFrame.theme, null)
      assert.equal(firstFrame.background, DARK_CANVAS)
      const light = await open(context, `${url}/?fixture=empty`, { settings: { theme: 'light', locale: 'zh-Hans', weekStart: 1, reducedMotion: 'system' } })
      ;({ firstFrame } = await probe(light.page))
      assert.equal(firstFrame.background, LIGHT_CANVAS)
      assert.equal(firstFrame.lang, 'zh-Hans')
      assert.equal(firstFrame.lineHeight, '26px') // Chinese body line
    },
  },
  {
    name: 'reduced motion switches CSS transitions off, from the system or from the page’s own setting',
    context: { reducedMotion: 'no-preference' },
    async run({ context, url }) {
      const switchTransition = (page) =>
        page.evaluate(() => {
          const el = document.createElement('button')
          el.className = 'vn-switch'
          document.body.appendChild(el)
          return getComputedStyle(el, '::after').transitionDuration
        })
      const plain = await open(context, `${url}/?fixture=empty`)
      assert.equal(await switchTransition(plain.page), '0.2s')
      const reduced = await open(context, `${url}/?fixture=empty`, { settings: { theme: 'system', locale: 'en', weekStart: 1, reducedMotion: 'on' } })
      await reduced.page.waitForFunction(() => document.documentElement.hasAttribute('data-reduced-motion'))
      assert.equal(await switchTransition(reduced.page), '0s')
    },
  },
  {
    name: 'booting ?fixture=demo raises no content-security-policy violation and shows the page',
    async run({ context, url, policy }) {
      const { page, errors } = await open(context, `${url}/?fixture=demo`)
      await page.locator('[data-task-id]').first().waitFor()
      await page.locator('[data-batch-id]').first().waitFor()
      const { violations } = await probe(page)
      assert.deepEqual(violations, [])
      assert.deepEqual(errors, [])
      assert.match(policy, /script-src 'self' 'sha256-/)
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready
        return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family)
      })
      assert.ok(fonts.some((f) => f.includes('Inter Variable')), `fonts loaded: ${fonts}`)
    },
  },
  {
    name: 'the demo’s assistant batch can be undone: its task goes and the note is restored',
    async run({ context, url }) {
      const { page } = await open(context, `${url}/?fixture=demo`)
      const row = page.locator('[data-batch-id]').first()
      await row.waitFor()
      assert.match(await row.innerText(), /CLAUDE|Claude/)
      assert.match(await page.locator('.qy-standin-note').innerText(), /From Claude/)
      await row.getByRole('button').click()
      await page.locator('.qy-toast', { hasText: 'Undid' }).waitFor()
      await page.waitForFunction(() => !document.querySelector('.qy-standin-note')?.textContent?.includes('From Claude'))
      await page.waitForFunction(() => {
        const r = document.querySelector('[data-batch-id]')
        return r && !r.querySelector('button')
      })
    },
  },
  {
    name: 'an assistant move is announced with Go and Undo',
    async run({ context, url }) {
      const { page } = await open(context, `${url}/?fixture=demo`)
      await page.locator('[data-task-id]').first().waitFor()
      await page.evaluate(() => window.__quillary.simulateAgent('move'))
      const toast = page.locator('.qy-toast')
      await toast.waitFor()
      assert.match(await toast.innerText(), /CLAUDE · Moved 1 task to Tomorrow/)
      assert.deepEqual(await toast.getByRole('button').allInnerTexts(), ['Go', 'Undo'])
    },
  },
  {
    name: 'the planner is kept in local storage without a fixture, and a fixture leaves it alone',
    async run({ context, url }) {
      const { page } = await open(context, `${url}/`)
      await page.locator('[data-task-id]').first().waitFor()
      await page.evaluate(() => window.__quillary.simulateAgent('add'))
      await page.locator('[data-task-id]', { hasText: 'Review the pull request' }).waitFor()
      const stored = await page.evaluate(() => localStorage.getItem('quillary:mock:v1'))
      assert.ok(stored && stored.includes('Review the pull request'))
      await page.reload()
      await page.locator('[data-task-id]', { hasText: 'Review the pull request' }).waitFor()
      await page.goto(`${url}/?fixture=busy`)
      await page.locator('[data-task-id]').first().waitFor()
      assert.equal(await page.evaluate(() => localStorage.getItem('quillary:mock:v1')), stored)
    },
  },
  {
    name: 'files dropped on the page do nothing; text can be dropped into a field',
    async run({ context, url }) {
      const { page } = await open(context, `${url}/?fixture=empty`)
      const result = await page.evaluate(() => {
        const field = document.createElement('input')
        document.body.appendChild(field)
        const drop = (target, fill) => {
          const dt = new DataTransfer()
          fill(dt)
          const e = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt })
          target.dispatchEvent(e)
          return e.defaultPrevented
        }
        return {
          file: drop(document.body, (dt) => dt.items.add(new File(['x'], 'x.txt', { type: 'text/plain' }))),
          textOnField: drop(field, (dt) => dt.setData('text/plain', 'hello')),
          textOnBody: drop(document.body, (dt) => dt.setData('text/plain', 'hello')),
        }
      })
      assert.deepEqual(result, { file: true, textOnField: false, textOnBody: true })
    },
  },
]
