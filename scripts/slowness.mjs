// The slowness factor for the test harnesses written in node (the browser tests and the window
// tests): QUILLARY_TEST_SLOWNESS when set (scripts/test.sh and CTest set it), else what
// slowness.sh beside this file works out now, else 1.
import { execFileSync } from 'node:child_process'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

function readFactor() {
  let text = process.env.QUILLARY_TEST_SLOWNESS
  if (!text) {
    try {
      text = execFileSync(join(dirname(fileURLToPath(import.meta.url)), 'slowness.sh'), { encoding: 'utf8' })
    } catch {
      text = '1'
    }
  }
  const factor = Number(text.trim())
  return Number.isFinite(factor) && factor >= 1 ? factor : 1
}

/** How much slower than a quiet machine this one runs now (1 or more). */
export const SLOWNESS = readFactor()

/**
 * A time limit of `ms` on a quiet machine, stretched for this one. For limits only: never for a
 * time the program or page itself keeps, nor for a pause that proves something does not happen.
 */
export const slow = (ms) => Math.round(ms * SLOWNESS)
