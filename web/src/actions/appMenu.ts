// The native application menu: built from the template through the desktop shell, rebuilt when the
// language changes, and its enabled states refreshed as focus and view change.
import type { DesktopShell, MenuBarWire, MenuItemWire } from '../backend'
import { translate, type LocaleStore } from '../i18n'
import type { Locale } from '../i18n'
import type { NavStore } from '../stores'
import {
  appMenuTemplate,
  isActionItem,
  isGuarded,
  isItemEnabled,
  menuAccelerator,
  menuItemId,
  type ActionItem,
  type SubmenuTemplate,
} from './menuTemplate'
import { actionRegistry, type ActionRegistry } from './registry'
import { isTextField } from './shortcuts'

/** Shown when the shell cannot tell the version. */
export const FALLBACK_VERSION = '0.5.0'
const APP_NAME = 'Quillary'
/** One refresh at most this often, however many focus changes arrive. */
export const MENU_REFRESH_MS = 60
/**
 * While a text field holds the focus, how often the menu checks that it still does: a focused
 * element taken out of the page (a row removed while its title is edited, an editor replaced)
 * loses the focus without a focus event.
 */
export const FOCUS_WATCH_MS = 250

/** The menu bar in `locale`, with enabled states as they are now. */
export function buildMenuBar(
  locale: Locale,
  version: string,
  enabled: (item: ActionItem) => boolean,
  template: readonly SubmenuTemplate[] = appMenuTemplate,
): MenuBarWire {
  const label = (key: Parameters<typeof translate>[1]) => translate(locale, key)
  return {
    menu: template.map((sub) => ({
      id: sub.submenu,
      label: label(sub.submenu),
      ...(sub.role ? { role: sub.role } : {}),
      items: sub.items.map((item): MenuItemWire => {
        if (item === '-') return { kind: 'separator' }
        if (isActionItem(item)) {
          const accelerator = menuAccelerator(item)
          return {
            kind: 'action',
            id: menuItemId(item),
            label: label(item.label),
            ...(accelerator ? { accelerator } : {}),
            enabled: enabled(item),
          }
        }
        return {
          kind: 'predefined',
          id: item.predefined,
          predefined: item.predefined,
          label: label(item.label),
          ...(item.predefined === 'About'
            ? { about: { name: APP_NAME, version, credits: label('settings.tagline') } }
            : {}),
        }
      }),
    })),
  }
}

interface AppMenuDeps {
  shell: DesktopShell
  locales: LocaleStore
  nav: NavStore
  registry?: ActionRegistry
  /** The document whose focus decides "typing" and whose focus changes request refreshes. */
  doc?: Document
  /** Runs the browser's editing command ("undo" or "redo") on the focused field. */
  editCommand?: (command: 'undo' | 'redo') => void
}

interface AppMenu {
  /** Resolves once every build asked for so far has run. */
  settled(): Promise<void>
  dispose(): void
}

interface KeptItem {
  item: ActionItem
  id: string
  guarded: boolean
}

function defaultEditCommand(doc: Document) {
  return (command: 'undo' | 'redo') => {
    try {
      doc.execCommand(command)
    } catch (err) {
      console.warn('[menu] edit command failed', err)
    }
  }
}

/**
 * Builds the menu, rebuilds it on every change of the language, refreshes the enabled states
 * (at most one 60 ms timer pending) after a build, a view change, every focus change and a focused
 * text field's silent loss of the focus, and runs activated items. Answers the handle whose `dispose` undoes all of it.
 */
export function installAppMenu(deps: AppMenuDeps): AppMenu {
  const { shell, locales, nav } = deps
  const registry = deps.registry ?? actionRegistry
  const doc = deps.doc ?? document
  const editCommand = deps.editCommand ?? defaultEditCommand(doc)

  let disposed = false
  let version = FALLBACK_VERSION
  let kept: KeptItem[] = []
  const byId = new Map<string, ActionItem>()
  for (const sub of appMenuTemplate) {
    for (const item of sub.items) if (isActionItem(item)) byId.set(menuItemId(item), item)
  }

  const typing = () => isTextField(doc.activeElement)
  const enabledNow = (item: ActionItem) => isItemEnabled(item, registry.hasAction, typing())

  // ---- watch: while typing, notice a focus lost without an event ----
  let watchTimer: ReturnType<typeof setInterval> | null = null
  const stopWatch = () => {
    if (watchTimer !== null) clearInterval(watchTimer)
    watchTimer = null
  }
  const watchFocus = (focused: Element | null) => {
    stopWatch()
    watchTimer = setInterval(() => {
      if (doc.activeElement === focused && focused?.isConnected) return
      stopWatch()
      requestRefresh()
    }, FOCUS_WATCH_MS)
  }

  // ---- refresh: one timer at most ----
  let refreshTimer: ReturnType<typeof setTimeout> | null = null
  const refresh = () => {
    refreshTimer = null
    if (disposed) return
    const isTyping = typing()
    if (isTyping) watchFocus(doc.activeElement)
    else stopWatch()
    for (const k of kept) {
      const on = isItemEnabled(k.item, registry.hasAction, isTyping)
      shell.setMenuItemEnabled(k.id, on).catch(() => {})
    }
  }
  const requestRefresh = () => {
    if (disposed || refreshTimer !== null) return
    refreshTimer = setTimeout(refresh, MENU_REFRESH_MS)
  }

  // ---- builds: chained, never in parallel; a build still waiting to start covers later requests ----
  let chain: Promise<void> = Promise.resolve()
  let waiting = false
  const build = async () => {
    const locale = locales.getState().locale
    const bar = buildMenuBar(locale, version, enabledNow)
    await shell.setMenu(bar)
    kept = []
    for (const sub of appMenuTemplate) {
      for (const item of sub.items) {
        if (isActionItem(item) && !item.textEdit) kept.push({ item, id: menuItemId(item), guarded: isGuarded(item) })
      }
    }
    requestRefresh()
  }
  const requestBuild = () => {
    if (disposed || waiting) return
    waiting = true
    chain = chain.then(async () => {
      waiting = false
      if (disposed) return
      try {
        await build()
      } catch (err) {
        console.error('[menu] build failed', err)
      }
    })
  }

  // ---- activation ----
  const activate = (id: string) => {
    const item = byId.get(id)
    if (!item) return
    const isTyping = typing()
    if (item.textEdit && isTyping) {
      editCommand(item.textEdit)
      return
    }
    if (!item.textEdit && isGuarded(item) && isTyping) return
    registry.runAction(item.action, 'menu')
  }

  const removers: Array<() => void> = []
  try {
    removers.push(shell.onMenuItem(activate))
    removers.push(locales.subscribe((s, prev) => s.locale !== prev.locale && requestBuild()))
    removers.push(nav.subscribe((s, prev) => s.view !== prev.view && requestRefresh()))
    doc.addEventListener('focusin', requestRefresh)
    doc.addEventListener('focusout', requestRefresh)
    removers.push(() => {
      doc.removeEventListener('focusin', requestRefresh)
      doc.removeEventListener('focusout', requestRefresh)
    })
    // The version first, then the first build.
    waiting = true
    chain = shell
      .appVersion()
      .then(
        (v) => {
          version = v
        },
        () => {},
      )
      .then(async () => {
        waiting = false
        if (disposed) return
        try {
          await build()
        } catch (err) {
          console.error('[menu] build failed', err)
        }
      })
  } catch (err) {
    console.error('[menu] install failed', err)
  }

  return {
    settled: async () => {
      // Builds asked for while one runs chain behind it: wait until none is left.
      let seen: Promise<void> | null = null
      while (seen !== chain) {
        seen = chain
        await chain
      }
    },
    dispose() {
      if (disposed) return
      disposed = true
      if (refreshTimer !== null) clearTimeout(refreshTimer)
      refreshTimer = null
      stopWatch()
      for (const remove of removers.splice(0)) {
        try {
          remove()
        } catch {
          // already gone
        }
      }
    },
  }
}
