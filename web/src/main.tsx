// The page's entry: styles, the first boot steps (language, theme, drop guard) before anything
// waits, then the application shell.
import './boot/noEval'
import './styles/tokens.css'
import './styles/design.css'
import './boot/early'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { App } from './app/App'
import { noteModule } from './day/noteModule'

// The note editor's module is loaded early, so that the first day page need not wait for it.
noteModule.load().catch(() => undefined)

const root = document.getElementById('root')
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  )
}
