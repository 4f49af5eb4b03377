// The page's entry: styles, the first boot steps (today's page asked for, language, theme, drop
// guard) before anything waits, then the application shell.
import './boot/noEval'
import './boot/earlyDay'
import './styles/tokens.css'
import './styles/design.css'
import './boot/early'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { App } from './app/App'
import { afterNextPaint } from './boot/afterPaint'
import { dayCache } from './data'
import { navStore } from './stores/nav'
import { noteModule } from './day/noteModule'

// Today's page is in the cache when the first render runs, when the early reply has come.
if (navStore.getState().view === 'day') dayCache.primeDay(navStore.getState().date).catch(() => undefined)

// The note editor's module is loaded once the first frame (the shell and the day's rows) is on
// screen, so that its script does not hold that frame back.
afterNextPaint(() => void noteModule.load().catch(() => undefined))

const root = document.getElementById('root')
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  )
}
