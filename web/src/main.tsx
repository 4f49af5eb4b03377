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

/**
 * The note's module (its editor, the Markdown reader and writer) is a chunk of its own, fetched
 * beside the entry (the entry document preloads it); a day page draws its groups once it is there.
 * Its load starts here, at boot; a failure is logged by its loader and tried again by the day page.
 */
noteModule.load().then(
  () => markStartup('note module loaded'),
  () => undefined,
)

/** Marks the shell's first commit (the first frame follows it). */
function FirstCommit() {
  useLayoutEffect(() => markStartup('first commit'), [])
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
