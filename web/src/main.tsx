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

// The note editor's module is loaded early, so that the first day page need not wait for it.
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
