// @vitest-environment node
// Speed of the note's Markdown on a long note: `npm run bench`. The editor writes the note on every
// keystroke: that must take well under 5 ms for a 100 KB note. Reading it (once per note shown)
// must take under 20 ms.
import { bench, describe } from 'vitest'
import { clearReadCache, readNote } from './reader'
import { noteSchema } from './schema'
import { largeNoteMarkdown } from './testDocs'
import { clearSerializerCache, serializeNote } from './writer'

const markdown = largeNoteMarkdown(100_000)
const doc = readNote(markdown)
serializeNote(doc)
let keystroke = 0

describe('a 100 KB note', () => {
  // A keystroke: a new document that shares every block but the one typed in, as the editor's do.
  bench(
    'serializeNote after a keystroke',
    () => {
      const block = noteSchema.nodes.paragraph.create(null, noteSchema.text(`typed ${keystroke++}`))
      serializeNote(doc.copy(doc.content.replaceChild(Math.floor(doc.childCount / 2), block)))
    },
    { time: 1000 },
  )

  // Nothing written before: every block from scratch.
  bench(
    'serializeNote from scratch',
    () => {
      clearSerializerCache()
      serializeNote(doc)
    },
    { time: 1000 },
  )

  // Each time read anew (the reader keeps the documents of its last texts).
  bench(
    'readNote',
    () => {
      clearReadCache()
      readNote(markdown)
    },
    { time: 1000 },
  )
})
