// Prints one closing line that CI can read: "web: N passed, N failed, N skipped".
import type { Reporter, TestModule } from 'vitest/node'

export default class SummaryReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>, errors: ReadonlyArray<unknown>): void {
    let passed = 0
    let failed = 0
    let skipped = 0
    for (const mod of testModules) {
      let count = 0
      for (const test of mod.children.allTests()) {
        count++
        const state = test.result().state
        if (state === 'passed') passed++
        else if (state === 'failed') failed++
        else skipped++
      }
      // A file that failed to load has no tests of its own but is still a failure.
      if (count === 0 && mod.state() === 'failed') failed++
    }
    failed += errors.length
    console.log(`web: ${passed} passed, ${failed} failed, ${skipped} skipped`)
  }
}
