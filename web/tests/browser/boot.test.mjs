// Boot: the first frame's theme and language, reduced motion, the content security policy, the
// mock planner's storage and the drop guard.
import assert from 'node:assert/strict'

const DARK_CANVAS = 'rgb(22, 22, 22)'
const LIGHT_CANVAS = 'rgb(238, 238, 238)'

const probe = (page) => page.evaluate(() => window.__probe)
const MIRROR = (theme, locale = 'en', reducedMotion = 'system') => ({ theme, locale, weekStart: 1, reducedMotion })

export const tests = [
  {
    name: 'a stored dark preference is on the first frame, with the dark background',
    context: { colorScheme: 'light' },
    async run({ open }) {
      const page = await open({ fixture: 'empty', lang: null, settings: MIRROR('dark') })
      const { firstFrame } = await probe(page)
      assert.equal(firstFrame.theme, 'dark')
      assert.equal(firstFrame.background, DARK_CANVAS)
    },
  },
  {
    name: 'theme "system" follows a dark system without data-theme; "light" wins over it',
    context: { colorScheme: 'dark' },
    async run({ open }) {
      const page = await open({ fixture: 'empty', lang: null })
      let { firstFrame } = await probe(page)
      assert.equal(firstFrame.theme, null)
      assert.equal(firstFrame.background, DARK_CANVAS)
      const light = await open({ fixture: 'empty', lang: null, settings: MIRROR('light', 'zh-Hans') })
      ;({ firstFrame } = await probe(light))
      assert.equal(firstFrame.background, LIGHT_CANVAS)
      assert.equal(firstFrame.lang, 'zh-Hans')
      assert.equal(firstFrame.lineHeight, '26px') // Chinese body line
    },
  },
  {
    name: 'reduced motion switches CSS transitions off, from the system or from the page’s own setting',
    context: { reducedMotion: 'no-preference' },
    async run({ open }) {
      const switchTransition = (page) =>
        page.evaluate(() => {
          const el = document.createElement('button')
          el.className = 'vn-switch'
          document.body.appendChild(el)
          return getComputedStyle(el, '::after').transitionDuration
        })
      const plain = await open({ fixture: 'empty', motion: true })
      assert.equal(await switchTransition(plain), '0.2s')
      const reduced = await open({ fixture: 'empty', motion: true, settings: MIRROR('system', 'en', 'on') })
      await reduced.waitForFunction(() => document.documentElement.hasAttribute('data-reduced-motion'))
      assert.equal(await switchTransition(reduced), '0s')
    },
  },
  {
    name: 'booting ?fixture=demo raises no content-security-policy violation and shows the page',
    async run({ open, policy }) {
      const page = await open({ fixture: 'demo', now: false })
      await page.locator('[data-task-id]').first().waitFor()
      const { violations } = await probe(page)
      assert.deepEqual(violations, [])
      assert.match(policy, /script-src 'self' 'sha256-/)
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready
        return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family)
      })
      assert.ok(fonts.some((f) => f.includes('Inter Variable')), `fonts loaded: ${fonts}`)
    },
  },
  {
    name: 'an assistant batch can be undone from its notice: its tasks go and the note is restored',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.locator('[data-task-id]').first().waitFor()
      await page.evaluate(() => window.__quillary.simulateAgent('mixed'))
      await page.locator('[data-task-id]', { hasText: 'Follow up with the client' }).waitFor()
      await page.locator('.qy-note-view', { hasText: 'Update from Claude' }).waitFor()
      const toast = page.locator('.qy-toast')
      await toast.waitFor()
      assert.match(await toast.innerText(), /Claude/i)
      await toast.getByRole('button', { name: 'Undo' }).click()
      await page.locator('.qy-toast', { hasText: 'Undid' }).waitFor()
      await page.waitForFunction(() => !document.querySelector('.qy-note-view')?.textContent?.includes('Update from Claude'))
    },
  },
  {
    name: 'an assistant move is announced with Go and Undo',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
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
    async run({ open, url }) {
      const page = await open({ fixture: null })
      await page.locator('[data-task-id]').first().waitFor()
      await page.evaluate(() => window.__quillary.simulateAgent('add'))
      await page.locator('[data-task-id]', { hasText: 'Review the pull request' }).waitFor()
      const stored = await page.evaluate(() => localStorage.getItem('quillary:mock:v1'))
      assert.ok(stored && stored.includes('Review the pull request'))
      await page.reload()
      await page.locator('[data-task-id]', { hasText: 'Review the pull request' }).waitFor()
      await page.goto(`${url}/?fixture=busy&lang=en`)
      await page.locator('[data-task-id]').first().waitFor()
      assert.equal(await page.evaluate(() => localStorage.getItem('quillary:mock:v1')), stored)
    },
  },
  {
    name: 'the fonts preloaded with the page are the faces its first view sets text in, each fetched once',
    async run({ open }) {
      const page = await open({ fixture: 'demo' })
      await page.evaluate(() => document.fonts.ready)
      const { preloaded, fetched } = await page.evaluate(() => ({
        preloaded: [...document.querySelectorAll('link[rel="preload"][as="font"]')].map((l) => l.href),
        fetched: performance.getEntriesByType('resource').filter((e) => /\.woff2$/.test(e.name)).map((e) => e.name),
      }))
      assert.ok(preloaded.length > 0, 'the page preloads its Latin faces')
      // A preload the style sheet's faces do not match (another file, or a different CORS mode) is
      // fetched a second time; a face the first view needs beyond them is fetched after its layout.
      assert.deepEqual([...fetched].sort(), [...preloaded].sort())
    },
  },
  {
    name: 'files dropped on the page do nothing; text can be dropped into a field',
    async run({ open }) {
      const page = await open({ fixture: 'empty' })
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
