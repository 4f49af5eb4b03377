// Prints what scripts/test.sh reads: one line per skipped test, "skipped (web): <test> -- <reason>"
// (the reason is the note given to ctx.skip), then "web: N passed, N failed, N skipped".
import type { Reporter, TestModule } from 'vitest/node'

export default class SummaryReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>, errors: ReadonlyArray<unknown>): void {
    let passed = 0
    let failed = 0
    let skipped = 0
    const skips: string[] = []
    for (const mod of testModules) {
      let count = 0
      for (const test of mod.children.allTests()) {
        count++
        const result = test.result()
        if (result.state === 'passed') passed++
        else if (result.state === 'failed') failed++
        else {
          skipped++
          const note = result.state === 'skipped' ? result.note : undefined
          skips.push(`skipped (web): ${test.fullName} -- ${note || 'no reason given'}`)
        }
      }
      // A file that failed to load has no tests of its own but is still a failure.
      if (count === 0 && mod.state() === 'failed') failed++
    }
    failed += errors.length
    for (const line of skips) console.log(line)
    console.log(`web: ${passed} passed, ${failed} failed, ${skipped} skipped`)
  }
}
