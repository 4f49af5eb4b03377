import { afterEach, describe, expect, it, vi } from 'vitest'
import { isSafeLinkTarget, openNoteLink, setLinkOpener } from './links'

afterEach(() => {
  setLinkOpener(null)
  vi.restoreAllMocks()
})

describe('link targets', () => {
  it.each([
    ['https://example.com', true],
    ['mailto:me@example.com', true],
    ['notes.md', true],
    ['tel:+123', true],
    ['javascript:alert(1)', false],
    ['JavaScript:alert(1)', false],
    [' \tjava\nscript:alert(1)', false],
    ['\u0000javascript:x', false],
    ['vbscript:msgbox', false],
    ['data:text/html,<script>x</script>', false],
    ['data:image/png;base64,AAAA', false],
    ['file:///etc/passwd', false],
  ])('%j may be a note link: %s', (target, safe) => {
    expect(isSafeLinkTarget(target)).toBe(safe)
  })
})

describe('openNoteLink', () => {
  it.each([
    ['https://example.com/a', 'https://example.com/a'],
    ['  HTTP://example.com  ', 'HTTP://example.com'],
    ['mailto:me@example.com', 'mailto:me@example.com'],
  ])('opens %j', async (target, opened) => {
    const opener = vi.fn(async () => true)
    setLinkOpener(opener)
    expect(await openNoteLink(target)).toBe(true)
    expect(opener).toHaveBeenCalledWith(opened)
  })

  it.each(['javascript:alert(1)', 'data:text/html,x', 'file:///etc/passwd', 'ftp://host/x', 'notes.md', '//host/x', ''])(
    'never opens %j',
    async (target) => {
      const opener = vi.fn(async () => true)
      setLinkOpener(opener)
      expect(await openNoteLink(target)).toBe(false)
      expect(opener).not.toHaveBeenCalled()
    },
  )

  it('reports a failed opening as not opened', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    setLinkOpener(() => Promise.reject(new Error('no handler')))
    expect(await openNoteLink('https://example.com')).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('[note] could not open link', expect.any(Error))
  })

  it('opens a new browsing context without an opener outside the desktop program', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    expect(await openNoteLink('https://example.com')).toBe(true)
    expect(open).toHaveBeenCalledWith('https://example.com', '_blank', 'noopener')
  })

  it('goes through the desktop program\'s "open_link" command inside it', async () => {
    const invoke = vi.fn(async () => null)
    const w = window as unknown as Record<string, unknown>
    w.__QY_IPC__ = { invoke, listen: async () => () => {} }
    try {
      vi.resetModules()
      const links = await import('./links')
      expect(await links.openNoteLink(' https://example.com/x ')).toBe(true)
      expect(invoke).toHaveBeenCalledWith('open_link', { url: 'https://example.com/x' })
      expect(await links.openNoteLink('javascript:alert(1)')).toBe(false)
      expect(invoke).toHaveBeenCalledTimes(1)
    } finally {
      delete w.__QY_IPC__
      vi.resetModules()
    }
  })
})
