// Injected by the window tests (through --automation) at document start, before the page's own
// scripts: records every content-security-policy violation, every console error, uncaught error
// and unhandled rejection, and what the first frame shows.
;(() => {
  const probe = { violations: [], errors: [], firstFrame: null, loadedScripts: [] }
  Object.defineProperty(window, '__qyProbe', { value: probe })
  document.addEventListener('securitypolicyviolation', (e) => {
    probe.violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`)
  })
  const text = (v) => {
    if (v instanceof Error) return `${v.name}: ${v.message}`
    try {
      return typeof v === 'string' ? v : JSON.stringify(v)
    } catch {
      return String(v)
    }
  }
  const consoleError = console.error
  console.error = (...args) => {
    probe.errors.push(`console.error ${args.map(text).join(' ')}`.slice(0, 500))
    return consoleError.apply(console, args)
  }
  window.addEventListener('error', (e) => probe.errors.push(`error ${e.message} ${e.filename}:${e.lineno}`))
  window.addEventListener('unhandledrejection', (e) => probe.errors.push(`unhandled rejection ${text(e.reason)}`.slice(0, 500)))
  const snapshot = () => {
    const root = document.documentElement
    const body = document.body
    const text = body ? body.innerText : ''
    return {
      theme: root.getAttribute('data-theme'),
      lang: root.getAttribute('lang'),
      background: body ? getComputedStyle(body).backgroundColor : null,
      rootBackground: getComputedStyle(root).backgroundColor,
      text: text.slice(0, 200),
      time: performance.now(),
    }
  }
  requestAnimationFrame(() => {
    probe.firstFrame = snapshot()
  })
})()
