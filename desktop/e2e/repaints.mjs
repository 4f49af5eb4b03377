// The program's repaint trace (QUILLARY_TRACE_REPAINTS names the file): one line per draw of the
// web view, "<ms> <x>,<y> <width>x<height> ...", one rectangle per part drawn.
import { readFileSync } from 'node:fs'

/** The draws written to the trace `file` after its first `from` bytes, one line each. */
export const drawsSince = (file, from) => readFileSync(file, 'utf8').slice(from).trim().split('\n').filter(Boolean)

/** The pixels one draw covers: the sum of its rectangles' areas. */
export const repaintedPixels = (line) =>
  line.split(' ').filter((part) => part.includes('x')).reduce((sum, size) => {
    const [w, h] = size.split('x').map(Number)
    return sum + w * h
  }, 0)
