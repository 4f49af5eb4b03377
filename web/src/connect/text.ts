// Ready-to-paste text for connecting assistant clients, error texts of the Claude Desktop
// change, and copying to the clipboard.
import type { ClaudeStatus } from '../backend'
import { translate, type CatalogKey } from '../i18n'
import type { Locale } from '../i18n'

const SAFE_ARG = /^[A-Za-z0-9@_./=:%+-]+$/

/**
 * The text as it is when `always` is false and it holds only characters no shell reads specially;
 * otherwise in single quotes, a quote inside written '\''. Single quotes keep everything literal
 * in any POSIX shell, history expansion ("!") included.
 */
export function quoteShellArg(text: string, always: boolean): string {
  if (!always && SAFE_ARG.test(text)) return text
  return `'${text.replace(/'/g, `'\\''`)}'`
}

/** "claude mcp add --scope user quillary -- '<path>' <args…>" */
export function claudeCodeCommand(status: Pick<ClaudeStatus, 'mcpPath' | 'args'>): string {
  const parts = ['claude mcp add --scope user quillary --', quoteShellArg(status.mcpPath, true)]
  for (const arg of status.args) parts.push(quoteShellArg(arg, false))
  return parts.join(' ')
}

/** The MCP client configuration for the server, indented by two spaces. */
export function desktopConfigSnippet(status: Pick<ClaudeStatus, 'mcpPath' | 'args'>): string {
  return JSON.stringify({ mcpServers: { quillary: { command: status.mcpPath, args: [...status.args] } } }, null, 2)
}

/** The text shown when adding to or removing from Claude Desktop failed. */
export function connectErrorText(err: unknown, locale: Locale): string {
  const code = (err as { code?: unknown } | null)?.code
  if (code === 'invalid_config') return translate(locale, 'connect.errInvalidConfig')
  if (code === 'claude_not_installed') return translate(locale, 'connect.errNotInstalled')
  const message = (err as { message?: unknown } | null)?.message
  return translate(locale, 'connect.errGeneric', { message: typeof message === 'string' ? message : String(err) })
}

/** "Not found", "Connected" or "Not connected"; after a change that worked, " · restart Claude". */
export function desktopStatusText(
  status: Pick<ClaudeStatus, 'desktopAppFound' | 'desktopConnected'>,
  changed: boolean,
  locale: Locale,
): string {
  if (!status.desktopAppFound) return translate(locale, 'connect.desktopMissing')
  const key: CatalogKey = status.desktopConnected ? 'connect.desktopConnected' : 'connect.desktopNotConnected'
  const text = translate(locale, key)
  return changed ? `${text} · ${translate(locale, 'connect.restart')}` : text
}

interface CopyEnv {
  clipboard?: { writeText(text: string): Promise<void> } | null
  doc?: Document
}

/**
 * Copies the text: through the clipboard interface when there is one, else (or when it fails)
 * through a transparent read-only text area and the document's copy command. Without the
 * clipboard interface the fallback runs at once, inside the click that asked for it.
 */
export async function copyText(text: string, env: CopyEnv = {}): Promise<boolean> {
  const clipboard =
    env.clipboard !== undefined ? env.clipboard : typeof navigator !== 'undefined' ? (navigator.clipboard ?? null) : null
  const doc = env.doc ?? (typeof document !== 'undefined' ? document : undefined)
  if (clipboard && typeof clipboard.writeText === 'function') {
    try {
      await clipboard.writeText(text)
      return true
    } catch {
      // fall back below
    }
  }
  return doc ? copyWithTextArea(text, doc) : false
}

function copyWithTextArea(text: string, doc: Document): boolean {
  const area = doc.createElement('textarea')
  area.value = text
  area.readOnly = true
  area.setAttribute('aria-hidden', 'true')
  area.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;opacity:0;pointer-events:none'
  const active = doc.activeElement as HTMLElement | null
  try {
    doc.body.append(area)
    area.select()
    area.setSelectionRange(0, text.length)
    return doc.execCommand('copy') === true
  } catch {
    return false
  } finally {
    area.remove()
    if (active && active !== doc.body && active.isConnected) active.focus({ preventScroll: true })
  }
}

/** How long "Copied" (or the failure) shows. */
const COPY_MARK_MS = 1500

export type CopyBox = 'code' | 'json'
export type CopyMark = CopyBox | `${CopyBox}:failed` | null

/**
 * The copy marker: set after each copy, cleared 1500 ms later unless a later copy changed it.
 * Answers the marker's controls.
 */
export function createCopyMarker(onChange: (mark: CopyMark) => void) {
  let mark: CopyMark = null
  let timer: ReturnType<typeof setTimeout> | null = null
  const set = (next: CopyMark) => {
    mark = next
    onChange(next)
  }
  return {
    mark: () => mark,
    copied(box: CopyBox, ok: boolean) {
      const next: CopyMark = ok ? box : `${box}:failed`
      set(next)
      if (timer !== null) clearTimeout(timer)
      timer = setTimeout(() => {
        timer = null
        if (mark === next) set(null)
      }, COPY_MARK_MS)
    },
    dispose() {
      if (timer !== null) clearTimeout(timer)
      timer = null
    },
  }
}

export type AccessLevel = 'off' | 'read' | 'write'

export const ACCESS_LEVELS = [
  { value: 'off', label: 'connect.accessOff' },
  { value: 'read', label: 'connect.accessRead' },
  { value: 'write', label: 'connect.accessWrite' },
] as const satisfies ReadonlyArray<{ value: AccessLevel; label: CatalogKey }>

/**
 * Chooses an access level: shown at once, then the level the core answered; when saving fails
 * the previous level is shown again, without a message. `open` tells whether the dialog still
 * shows (answers after it closed are dropped).
 */
export async function changeAccess(
  level: AccessLevel,
  previous: AccessLevel | null,
  save: (patch: { agentAccess: AccessLevel }) => Promise<{ agentAccess: AccessLevel }>,
  show: (level: AccessLevel | null) => void,
  open: () => boolean = () => true,
): Promise<void> {
  show(level)
  try {
    const answer = await save({ agentAccess: level })
    if (open()) show(answer.agentAccess)
  } catch {
    if (open()) show(previous)
  }
}
