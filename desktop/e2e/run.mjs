// Runs window tests by name (all without arguments). Each gets a fresh desktop.
// Environment: QUILLARY_BIN (the program), QUILLARY_TEST_BIN (its test build, for tests marked
// `testBuild`), QUILLARY_MCP_BIN (quillary-mcp), QUILLARY_UPDATE_TOOL (the release signing tool),
// QUILLARY_SHOTS_DIR (where screenshots go), QUILLARY_E2E_KEEP=1 keeps each test's home folder.
// A test's optional `prepare({desktop})` runs before its desktop starts (files, extra environment).
// Tests marked `byNameOnly` run only when named (CTest does not list them).
// Ends with the line "desktop-e2e: N passed, N failed".
import { join } from 'node:path'
import { Desktop, waitFor } from './harness.mjs'
import { tests } from './tests.mjs'

if (process.argv[2] === '--list') {
  console.log(tests.filter((t) => !t.byNameOnly).map((t) => t.name).join(';'))
  process.exit(0)
}

const binary = process.env.QUILLARY_BIN
const testBinary = process.env.QUILLARY_TEST_BIN
const mcp = process.env.QUILLARY_MCP_BIN
const shots = process.env.QUILLARY_SHOTS_DIR
if (!binary) {
  console.error('desktop-e2e: set QUILLARY_BIN to the built program')
  process.exit(2)
}

const wanted = process.argv.slice(2)
const unknown = wanted.filter((name) => !tests.some((t) => t.name === name))
if (unknown.length) {
  console.error(`desktop-e2e: no test named ${unknown.join(', ')}`)
  process.exit(2)
}
let passed = 0
let failed = 0
for (const test of tests) {
  if (wanted.length ? !wanted.includes(test.name) : test.byNameOnly) continue
  const started = Date.now()
  if (test.testBuild && !testBinary) {
    failed++
    console.log(`  ✗ ${test.name}\n    set QUILLARY_TEST_BIN to the program's test build`)
    continue
  }
  const desktop = new Desktop({ binary: test.testBuild ? testBinary : binary })
  const shot = async (session, name) => {
    if (!shots) return
    // After the first contentful paint and two more frames, so the picture is what a user sees.
    await waitFor(() => session.execute(() => performance.getEntriesByName('first-contentful-paint').length > 0), {
      what: 'the first contentful paint',
    })
    await session.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    await desktop.screenshotView(session, join(shots, `${name}.png`))
  }
  let ok = false
  try {
    await test.prepare?.({ desktop })
    await desktop.start()
    await test.run({ desktop, mcp, shot })
    ok = true
    passed++
    console.log(`  ✓ ${test.name} (${Date.now() - started} ms)`)
  } catch (err) {
    failed++
    console.log(`  ✗ ${test.name}\n    ${String(err?.stack ?? err).split('\n').slice(0, 8).join('\n    ')}`)
    console.log(`    home: ${desktop.dirs.home}`)
  } finally {
    await desktop.stop({ keepHome: !ok || process.env.QUILLARY_E2E_KEEP === '1' })
  }
}
console.log(`desktop-e2e: ${passed} passed, ${failed} failed`)
process.exit(failed ? 1 : 0)
