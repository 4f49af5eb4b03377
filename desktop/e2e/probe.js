// Injected by the window tests (through --automation) at document start, before the page's own
// scripts: records every content-security-policy violation and what the first frame shows.
;(() => {
  const probe = { violations: [], firstFrame: null, loadedScripts: [] }
  Object.defineProperty(window, '__qyProbe', { value: probe })
  document.addEventListener('securitypolicyviolation', (e) => {
    probe.violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`)
  })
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
