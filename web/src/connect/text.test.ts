import { afterEach, describe, expect, it, vi } from 'vitest'
import { BackendError } from '../backend'
import {
  claudeCodeCommand,
  connectErrorText,
  copyText,
  createCopyMarker,
  desktopConfigSnippet,
  desktopStatusText,
  quoteShellArg,
  changeAccess,
} from './text'

describe('quoteShellArg', () => {
  it.each([
    ['--db', false, '--db'],
    ['/usr/lib/quillary/quillary-mcp', false, '/usr/lib/quillary/quillary-mcp'],
    ['/usr/lib/quillary/quillary-mcp', true, `'/usr/lib/quillary/quillary-mcp'`],
    ['/home/a b/quillary-mcp', false, `'/home/a b/quillary-mcp'`],
    ['$HOME/x', false, `'$HOME/x'`],
    ['wow!', false, `'wow!'`],
    ['`id`', false, "'`id`'"],
    ['say "hi"', false, `'say "hi"'`],
    ["it's", false, `'it'\\''s'`],
    ["''", false, `''\\'''\\'''`],
    ['', false, `''`],
    ['', true, `''`],
    ['a\\b', false, `'a\\b'`],
  ])('%j (always %s) → %s', (text, always, quoted) => {
    expect(quoteShellArg(text, always)).toBe(quoted)
  })

  it('gives text a POSIX shell reads back unchanged', () => {
    // Reading a single-quoted word: everything up to the next quote is literal; '\'' is a quote.
    const unquote = (word: string) => word.replace(/'\\''/g, '\u0000').replace(/^'|'$/g, '').replace(/\u0000/g, "'")
    for (const text of ["it's", '$(rm -rf ~)', 'a!b', "''", '\n', '"\\`$']) {
      expect(unquote(quoteShellArg(text, true))).toBe(text)
    }
  })
})

describe('claudeCodeCommand and desktopConfigSnippet', () => {
  it('always quote the path, quote arguments only when needed, keep an empty args list', () => {
    expect(claudeCodeCommand({ mcpPath: '/opt/q/quillary-mcp', args: [] })).toBe(
      `claude mcp add --scope user quillary -- '/opt/q/quillary-mcp'`,
    )
    expect(claudeCodeCommand({ mcpPath: '/home/a b/mcp', args: ['--db', '/tmp/x y.db', '$X'] })).toBe(
      `claude mcp add --scope user quillary -- '/home/a b/mcp' --db '/tmp/x y.db' '$X'`,
    )
    expect(desktopConfigSnippet({ mcpPath: '/opt/q/quillary-mcp', args: [] })).toBe(
      '{\n  "mcpServers": {\n    "quillary": {\n      "command": "/opt/q/quillary-mcp",\n      "args": []\n    }\n  }\n}',
    )
    expect(JSON.parse(desktopConfigSnippet({ mcpPath: 'C:\\a "b"', args: ['--x'] }))).toEqual({
      mcpServers: { quillary: { command: 'C:\\a "b"', args: ['--x'] } },
    })
  })
})

describe('dialog texts', () => {
  it.each([
    [new BackendError('invalid_config', 'bad json'), 'en', 'Config isn’t valid JSON, left unchanged'],
    [new BackendError('claude_not_installed', 'x'), 'en', 'Claude Desktop not found'],
    [new BackendError('io', 'disk full'), 'en', 'Couldn’t update config: disk full'],
    ['plain text failure', 'en', 'Couldn’t update config: plain text failure'],
    [new BackendError('io', 'disk full'), 'zh-Hans', '未能修改配置：disk full'],
  ] as const)('%s in %s', (err, locale, text) => {
    expect(connectErrorText(err, locale)).toBe(text)
  })

  it.each([
    [{ desktopAppFound: false, desktopConnected: true }, true, 'Not found'],
    [{ desktopAppFound: true, desktopConnected: true }, false, 'Connected'],
    [{ desktopAppFound: true, desktopConnected: true }, true, 'Connected · restart Claude'],
    [{ desktopAppFound: true, desktopConnected: false }, true, 'Not connected · restart Claude'],
  ])('%j, changed %s → %s', (status, changed, text) => {
    expect(desktopStatusText(status, changed, 'en')).toBe(text)
  })
})

describe('copyText', () => {
  // The test document has no execCommand of its own: each test puts in a stand-in.
  const doc = document as Document & { execCommand: (command: string) => boolean }
  const stubExec = (impl: (command: string) => boolean) => {
    const fn = vi.fn(impl)
    Object.defineProperty(doc, 'execCommand', { value: fn, configurable: true, writable: true })
    return fn
  }
  afterEach(() => {
    vi.useRealTimers()
    document.body.replaceChildren()
    delete (doc as { execCommand?: unknown }).execCommand
  })

  it('uses the clipboard interface when it works', async () => {
    const writeText = vi.fn(async () => {})
    const exec = stubExec(() => true)
    expect(await copyText('hello', { clipboard: { writeText }, doc: document })).toBe(true)
    expect(writeText).toHaveBeenCalledWith('hello')
    expect(exec).not.toHaveBeenCalled()
  })

  it('falls back to a text area and the copy command, at once when there is no clipboard interface', async () => {
    let copied: string | null = null
    const exec = stubExec((command) => {
      const area = document.querySelector('textarea')!
      copied = command === 'copy' ? area.value.slice(area.selectionStart, area.selectionEnd) : null
      return true
    })
    const focused = document.createElement('button')
    document.body.append(focused)
    focused.focus()
    const pending = copyText(`claude mcp add -- '/a b'`, { clipboard: null, doc: document })
    // Synchronously, inside the click.
    expect(copied).toBe(`claude mcp add -- '/a b'`)
    expect(await pending).toBe(true)
    expect(document.querySelector('textarea')).toBeNull()
    expect(document.activeElement).toBe(focused)

    exec.mockImplementation(() => false)
    expect(await copyText('x', { clipboard: { writeText: () => Promise.reject(new Error('denied')) }, doc: document })).toBe(false)
    exec.mockImplementation(() => {
      throw new Error('no')
    })
    expect(await copyText('x', { clipboard: null, doc: document })).toBe(false)
  })

  it('the marker clears after 1.5 s unless a later copy changed it', () => {
    vi.useFakeTimers()
    const marks: unknown[] = []
    const marker = createCopyMarker((m) => marks.push(m))
    marker.copied('code', true)
    vi.advanceTimersByTime(1000)
    marker.copied('json', false)
    vi.advanceTimersByTime(1000)
    expect(marker.mark()).toBe('json:failed')
    vi.advanceTimersByTime(500)
    expect(marks).toEqual(['code', 'json:failed', null])
    marker.dispose()
  })
})

describe('changeAccess', () => {
  it('shows the choice at once, then the answer; a failure silently restores the old level', async () => {
    const shown: unknown[] = []
    await changeAccess('read', 'write', async () => ({ agentAccess: 'read' }), (l) => shown.push(l))
    await changeAccess('off', 'read', () => Promise.reject(new Error('db')), (l) => shown.push(l))
    expect(shown).toEqual(['read', 'read', 'off', 'read'])
  })

  it('drops answers that arrive after the dialog closed', async () => {
    const shown: unknown[] = []
    let open = true
    const pending = changeAccess('off', 'write', async () => {
      open = false
      return { agentAccess: 'off' }
    }, (l) => shown.push(l), () => open)
    await pending
    expect(shown).toEqual(['off'])
  })
})
