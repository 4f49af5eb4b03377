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
import { markStartup } from './boot/marks'

markStartup('entry evaluated')

/** Where frames do not come (a page started hidden), the note's module loads this long after the first commit. */
const NOTE_LOAD_FALLBACK_MS = 500

/**
 * The note's module (its editor, the Markdown reader and writer) is a chunk of its own: the first
 * frame, the day's rows among it, does not wait for it. Its load starts right after that frame, so
 * that it is there before a user can reach the note (a press or a key on the note before then is
 * kept by its stand-in and handed to it).
 */
function loadNoteModule() {
  noteModule.load().then(
    () => markStartup('note module loaded'),
    () => undefined,
  )
}

/** Marks the shell's first commit (the first frame follows it), then loads the note after that frame. */
function FirstCommit() {
  useLayoutEffect(() => {
    markStartup('first commit')
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(loadNoteModule, 0))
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
