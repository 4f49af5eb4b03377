// The page's entry: styles, the first boot steps (language, theme, drop guard) before anything
// waits, then the application shell.
import './boot/noEval'
import './styles/tokens.css'
import './styles/design.css'
import './boot/early'
import { StrictMode, useLayoutEffect } from 'react'
import { createRoot } from 'react-dom/client'
import { App } from './app/App'
import { noteModule } from './day/noteModule'
import { afterFirstDraw, afterFirstPaint, markStartup } from './boot/marks'

markStartup('entry evaluated')

/** After the first contentful paint, the note's module waits this long for the day's rows. */
const NOTE_AFTER_PAINT_MS = 300
/** Where paint timing is missing (or frames do not come), the note's module loads this long after the first commit. */
const NOTE_LOAD_FALLBACK_MS = 1500

/**
 * The note's module (its editor, the Markdown reader and writer) is a chunk of its own: the first
 * frame and the day's rows do not wait for it. Its load starts once they are drawn (the rows may come
 * after the first frame, when the day is read), so that its script does not hold them back, and is
 * there before a user can reach the note: a press or a key on the note before then is kept by its
 * stand-in and handed to it. A first view without the day's rows loads it shortly after its paint.
 */
let noteLoadMarked = false
function loadNoteModule() {
  noteModule.load().then(
    () => {
      if (noteLoadMarked) return
      noteLoadMarked = true
      markStartup('note module loaded')
    },
    () => undefined,
  )
}

afterFirstDraw('rows drawn', loadNoteModule)
afterFirstPaint(() => setTimeout(loadNoteModule, NOTE_AFTER_PAINT_MS))

/** Marks the shell's first commit (the first frame follows it). */
function FirstCommit() {
  useLayoutEffect(() => {
    markStartup('first commit')
    setTimeout(loadNoteModule, NOTE_LOAD_FALLBACK_MS)
  }, [])
  return null
}

const root = document.getElementById('root')
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
      <FirstCommit />
    </StrictMode>,
  )
}
