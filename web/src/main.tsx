// The page's entry: styles, the first boot steps (language, theme, drop guard) before anything
// waits, then the application shell.
import './boot/noEval'
import './styles/tokens.css'
import './styles/design.css'
import './boot/early'
import { StrictMode, useLayoutEffect } from 'react'
import { createRoot } from 'react-dom/client'
import { App } from './app'
import { loadNoteModuleAfterFrame } from './note'
import { markStartup } from './boot'

markStartup('entry evaluated')

/**
 * Marks the shell's first commit (the first frame follows it) and starts the note's module, which
 * is a chunk of its own (its editor, the Markdown reader and writer): fetched beside the entry (the
 * entry document preloads it), run after that first frame so that the frame does not wait for its
 * script. A day page draws its groups once it is there.
 */
function FirstCommit() {
  useLayoutEffect(() => {
    markStartup('first commit')
    loadNoteModuleAfterFrame()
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
