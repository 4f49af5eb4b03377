// The page's adapter to the motion library's layout tracking (src/components/layoutTracking.ts),
// run against the real library in the browser: a small page built from the adapter, React and the
// library the page ships with. It fails when an update of the library changes what the adapter
// relies on.
import assert from 'node:assert/strict'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'esbuild'

const here = dirname(fileURLToPath(import.meta.url))

// A spacer above a box with layout tracking: growing the spacer moves the box, which the library
// animates (over 2 s, so that a frame later it is still under way) unless the update is skipped.
const ENTRY = `
import { createElement as h, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { flushSync } from 'react-dom'
import { motion } from 'motion/react'
import { layoutRoot, skipLayoutUpdate } from './layoutTracking'

let grow = () => {}
function Probe() {
  const [height, setHeight] = useState(0)
  grow = () => flushSync(() => setHeight((x) => x + 100))
  return h('div', null,
    h('div', { style: { height: height + 'px' } }),
    h(motion.div, { id: 'box', layout: 'position', transition: { duration: 2, ease: 'linear' }, style: { width: '40px', height: '40px' } }))
}
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()))
const moving = () => getComputedStyle(document.getElementById('box')).transform !== 'none'

window.probe = {
  async mount() {
    createRoot(document.getElementById('root')).render(h(Probe))
    while (!layoutRoot()) await frame()
    await frame()
  },
  shape() {
    const root = layoutRoot()
    return {
      isUpdating: typeof root.isUpdating,
      updateManuallyBlocked: typeof root.updateManuallyBlocked,
      blockUpdate: typeof root.blockUpdate,
      unblockUpdate: typeof root.unblockUpdate,
    }
  },
  /** Moves the box, skipping the update or not; answers what the tracking and the box did. */
  async move(skip) {
    let blocked = null
    if (skip) {
      skipLayoutUpdate()
      blocked = layoutRoot().updateManuallyBlocked
    }
    grow()
    await frame()
    await frame()
    const result = { blocked, blockedAfter: layoutRoot().updateManuallyBlocked, moving: moving() }
    while (moving()) await frame()
    return result
  },
  /** A skip with no update after it is lifted by the next frame. */
  async skipAlone() {
    skipLayoutUpdate()
    const before = layoutRoot().updateManuallyBlocked
    await frame()
    await frame()
    return { before, after: layoutRoot().updateManuallyBlocked }
  },
}
`

async function probePage(context) {
  const { outputFiles } = await build({
    stdin: { contents: ENTRY, resolveDir: join(here, '..', '..', 'src', 'components'), loader: 'js' },
    bundle: true,
    write: false,
    format: 'iife',
    jsx: 'automatic',
    define: { 'process.env.NODE_ENV': '"production"' },
    logLevel: 'silent',
  })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.setContent('<!doctype html><html><body><div id="root"></div></body></html>')
  await page.addScriptTag({ content: outputFiles[0].text })
  await page.evaluate(() => window.probe.mount())
  return { page, errors }
}

export const tests = [
  {
    name: 'the layout tracking’s root has the shape the adapter uses, and a skip makes the next update instant',
    async run({ context }) {
      const { page, errors } = await probePage(context)
      assert.deepEqual(await page.evaluate(() => window.probe.shape()), {
        isUpdating: 'boolean',
        updateManuallyBlocked: 'boolean',
        blockUpdate: 'function',
        unblockUpdate: 'function',
      })
      // Unskipped, the library animates the box to its new place; skipped, it is there at once and
      // the update has used the block up.
      assert.deepEqual(await page.evaluate(() => window.probe.move(false)), { blocked: null, blockedAfter: false, moving: true })
      assert.deepEqual(await page.evaluate(() => window.probe.move(true)), { blocked: true, blockedAfter: false, moving: false })
      assert.deepEqual(await page.evaluate(() => window.probe.move(false)), { blocked: null, blockedAfter: false, moving: true })
      assert.deepEqual(await page.evaluate(() => window.probe.skipAlone()), { before: true, after: false })
      assert.deepEqual(errors, [])
    },
  },
]
