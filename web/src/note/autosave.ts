// Autosave of day notes: one controller per note (keyed by its date) for the whole page. A change
// is saved 600 ms after the last keystroke against the revision it was typed over; a newer
// revision is merged in and saved again; a failed save is retried on a growing schedule; until it
// is saved, the text is also kept as a draft in local storage.
import { mergeNoteText } from './merge'
import { getDraftStorage, readDraft, removeDraft, writeDraft } from './drafts'

/** A note as stored: its Markdown and its revision (0 for a note that does not exist yet). */
export interface StoredNote {
  content: string
  rev: number
}

/** What a save answered: saved (with the note now stored) or a conflict (with the newer note). */
export interface SaveResult {
  status: 'saved' | 'conflict'
  stored: StoredNote
}

export interface AutosaveOptions {
  key: string
  /** The note as the page last read it. */
  stored: StoredNote
  /** Saves `content` if the stored revision is still `rev`. */
  save: (content: string, rev: number) => Promise<SaveResult>
  onSaved?: (stored: StoredNote) => void
  merge?: (base: string, local: string, remote: string) => string
  debounceMs?: number
  retryMs?: readonly number[]
  /** Where drafts go; undefined: the page's local storage; null: no drafts. */
  storage?: Storage | null
  now?: () => number
}

const DEBOUNCE_MS = 600
const RETRY_MS: readonly number[] = [1000, 2000, 4000, 8000, 15000, 30000]
const FLUSH_ALL_TIMEOUT_MS = 2000
/** Conflicts in one save run before it counts as a failure. */
const MAX_CONFLICTS = 5

type Timer = ReturnType<typeof setTimeout>

const registry = new Map<string, AutosaveController>()

const copy = (note: StoredNote): StoredNote => ({ content: note.content, rev: note.rev })

function isStoredNote(value: unknown): value is StoredNote {
  if (typeof value !== 'object' || value === null) return false
  const v = value as Record<string, unknown>
  return typeof v.content === 'string' && typeof v.rev === 'number'
}

function isSaveResult(value: unknown): value is SaveResult {
  if (typeof value !== 'object' || value === null) return false
  const v = value as Record<string, unknown>
  return (v.status === 'saved' || v.status === 'conflict') && isStoredNote(v.stored)
}

export class AutosaveController {
  readonly key: string
  /** The stored note the local text was last reconciled with. */
  base: StoredNote
  /** The text the user sees. */
  local: string
  /** The local text still has to be saved. */
  dirty = false
  /** The controller started from a draft. */
  restored = false
  /** Mounted views using the controller. */
  refs = 0
  /** Failed attempts since the last success. */
  attempt = 0

  private options: AutosaveOptions
  private storage: Storage | null
  private failed = false
  private timer: Timer | null = null
  private retryTimer: Timer | null = null
  private running: Promise<void> | null = null
  private again = false
  private pendingExternal: StoredNote | null = null
  private replace: ((text: string) => void) | null = null
  private pending: (() => void) | null = null
  private readonly listeners = new Set<() => void>()

  constructor(options: AutosaveOptions) {
    this.key = options.key
    this.options = options
    this.storage = options.storage === undefined ? getDraftStorage() : options.storage
    this.base = copy(options.stored)
    this.local = options.stored.content
    const draft = readDraft(this.storage, this.key)
    if (!draft) return
    if (draft.content === options.stored.content) {
      removeDraft(this.storage, this.key)
      return
    }
    this.base = { content: draft.base, rev: draft.baseRev }
    this.local = draft.content
    this.dirty = draft.content !== draft.base || draft.baseRev !== options.stored.rev
    this.restored = true
    if (!this.dirty) removeDraft(this.storage, this.key)
  }

  /** Takes newer options (a new save function, say); drafts go where the new options say. */
  setOptions(options: AutosaveOptions): void {
    this.options = options
    this.storage = options.storage === undefined ? getDraftStorage() : options.storage
  }

  /**
   * The user's text changed. `typedAt` (the clock of `options.now`): when the change was made, if
   * it reaches the controller later; the save still comes the debounce time after that moment.
   */
  change(text: string, typedAt?: number): void {
    if (text === this.local) return
    this.local = text
    this.dirty = text !== this.base.content
    this.mirror()
    if (this.dirty) {
      const debounce = this.options.debounceMs ?? DEBOUNCE_MS
      const late = typedAt === undefined ? 0 : Math.max(0, (this.options.now ?? Date.now)() - typedAt)
      this.schedule(Math.max(0, debounce - late))
    } else {
      this.cancelTimer()
      // Back to the stored text: nothing left to save, so no retry and no failure to show.
      if (!this.running) {
        this.cancelRetry()
        this.attempt = 0
        this.setFailed(false)
        this.applyPendingExternal()
        this.tryDispose()
      }
    }
  }

  /**
   * The user typed on at `typedAt` (the clock of `options.now`) in text the view has not handed
   * over yet: a save waiting on its timer waits until the keys pause, as it would for `change`.
   */
  typing(typedAt?: number): void {
    if (this.timer === null) return
    const debounce = this.options.debounceMs ?? DEBOUNCE_MS
    const late = typedAt === undefined ? 0 : Math.max(0, (this.options.now ?? Date.now)() - typedAt)
    this.schedule(Math.max(0, debounce - late))
  }

  /**
   * A view that hands its text over lazily (serializing a large note on every keystroke would cost
   * the keystroke): `take` passes on what the view holds, through `change`, at once. Whatever reads
   * or replaces the text here (a flush, a newer stored note) takes it first. Null removes it.
   */
  setPendingSource(take: (() => void) | null): void {
    this.pending = take
  }

  /** Clears the source if it is still `take` (another view of the note may have set its own). */
  releasePendingSource(take: () => void): void {
    if (this.pending === take) this.pending = null
  }

  private takePending(): void {
    const take = this.pending
    if (!take) return
    try {
      take()
    } catch (err) {
      console.error(`[autosave] taking the text of ${this.key} failed`, err)
    }
  }

  /** A newer stored note reached the page (another process changed it, or the day was reloaded). */
  external(stored: StoredNote): void {
    if (!isStoredNote(stored) || stored.rev <= this.base.rev) return
    this.takePending()
    if (this.dirty || this.running) {
      if (!this.pendingExternal || stored.rev > this.pendingExternal.rev) this.pendingExternal = copy(stored)
      return
    }
    const old = this.base.content
    this.base = copy(stored)
    this.local = stored.content
    if (stored.content !== old) this.replace?.(stored.content)
  }

  /** Saves now; the result settles when the save run ends (it never rejects). */
  flush(): Promise<void> {
    this.takePending()
    this.cancelTimer()
    if (this.running) {
      this.again = true
      return this.running
    }
    if (!this.dirty) {
      this.tryDispose()
      return Promise.resolve()
    }
    this.cancelRetry()
    const run = Promise.resolve()
      .then(() => this.saveRun())
      .catch((err) => console.error(`[autosave] saving ${this.key} stopped`, err))
      .finally(() => {
        this.running = null
        this.applyPendingExternal()
        this.tryDispose()
      })
    this.running = run
    return run
  }

  /** A view starts using the controller; a restored draft is saved promptly. */
  acquire(): void {
    this.refs++
    if (!registry.has(this.key)) registry.set(this.key, this)
    if (this.dirty && !this.running && !this.timer && !this.retryTimer) this.schedule(0)
  }

  /** A view stops using the controller; what is unsaved is saved. */
  release(): Promise<void> {
    this.refs = Math.max(0, this.refs - 1)
    if (this.refs === 0) this.replace = null
    return this.flush()
  }

  /** The function that shows new text in the view (a merge, or a newer stored note). */
  setReplaceHandler(handler: ((text: string) => void) | null): void {
    this.replace = handler
  }

  /** Clears the handler if it is still `handler` (another view of the note may have set its own). */
  releaseReplaceHandler(handler: (text: string) => void): void {
    if (this.replace === handler) this.replace = null
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener)
    return () => {
      this.listeners.delete(listener)
    }
  }

  /** The last attempt failed and a retry is waiting. */
  getFailed = (): boolean => this.failed

  /** A save is running, or one is waiting on a timer. */
  busy(): boolean {
    return !!this.running || !!this.timer || !!this.retryTimer
  }

  private async saveRun(): Promise<void> {
    let conflicts = 0
    do {
      this.again = false
      if (!this.dirty) return
      const text = this.local
      const from = this.base
      let result: SaveResult
      try {
        const answer: unknown = await this.options.save(text, from.rev)
        if (!isSaveResult(answer)) throw new Error('the save answered no note')
        result = answer
      } catch (err) {
        console.warn(`[autosave] saving ${this.key} failed`, err)
        this.scheduleRetry()
        return
      }
      // What was typed while the save ran counts from here on (a merge must not drop it).
      this.takePending()
      if (result.status === 'saved') {
        conflicts = 0
        this.base = copy(result.stored)
        // Typed during the save: that waits for its own timer (or the next pass).
        this.dirty = this.local !== this.base.content
        this.mirror()
        this.succeed()
        continue
      }
      conflicts++
      const merge = this.options.merge ?? mergeNoteText
      const merged = merge(from.content, this.local, result.stored.content)
      this.base = copy(result.stored)
      if (merged !== this.local) {
        this.local = merged
        this.replace?.(merged)
      }
      this.dirty = merged !== this.base.content
      this.mirror()
      if (!this.dirty) this.succeed()
      else if (conflicts >= MAX_CONFLICTS) {
        this.scheduleRetry()
        return
      } else this.again = true
    } while (this.again)
  }

  private succeed(): void {
    this.attempt = 0
    this.setFailed(false)
    try {
      this.options.onSaved?.(copy(this.base))
    } catch (err) {
      console.error(`[autosave] after saving ${this.key}`, err)
    }
  }

  private scheduleRetry(): void {
    const schedule = this.options.retryMs?.length ? this.options.retryMs : RETRY_MS
    const delay = schedule[Math.min(this.attempt, schedule.length - 1)]
    this.attempt++
    this.setFailed(true)
    this.cancelRetry()
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null
      void this.flush()
    }, delay)
  }

  private schedule(delay: number): void {
    this.cancelTimer()
    this.timer = setTimeout(() => {
      this.timer = null
      void this.flush()
    }, delay)
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
  }

  private cancelRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer)
    this.retryTimer = null
  }

  private setFailed(failed: boolean): void {
    if (this.failed === failed) return
    this.failed = failed
    for (const listener of [...this.listeners]) {
      try {
        listener()
      } catch (err) {
        console.error('[autosave] listener failed', err)
      }
    }
  }

  /** The draft follows the state: written while dirty, removed when clean. */
  private mirror(): void {
    if (this.dirty) {
      const now = this.options.now ?? Date.now
      writeDraft(this.storage, this.key, { content: this.local, baseRev: this.base.rev, base: this.base.content, at: now() })
    } else removeDraft(this.storage, this.key)
  }

  private applyPendingExternal(): void {
    const pending = this.pendingExternal
    this.pendingExternal = null
    if (pending) this.external(pending)
  }

  private tryDispose(): void {
    if (this.refs > 0 || this.dirty || this.running || this.timer || this.retryTimer) return
    if (registry.get(this.key) === this) registry.delete(this.key)
  }
}

/**
 * The controller of `options.key`. An existing one takes the new options and is told the stored
 * note as an external update; otherwise a new one is created (restoring a draft) and registered.
 */
export function getAutosaveController(options: AutosaveOptions): AutosaveController {
  const existing = registry.get(options.key)
  if (existing) {
    existing.setOptions(options)
    existing.external(options.stored)
    return existing
  }
  const controller = new AutosaveController(options)
  registry.set(options.key, controller)
  return controller
}

/** The controller registered for `key`, if any. */
export function findAutosaveController(key: string): AutosaveController | undefined {
  return registry.get(key)
}

/**
 * Saves every note with unsaved text. Settles when all saves have ended, or after `timeoutMs`
 * (2000 ms) at the latest, whichever comes first; never rejects. A save still running then may be
 * cut off by the window closing; its draft stays for the next start.
 */
export function flushAllAutosaves(timeoutMs: number = FLUSH_ALL_TIMEOUT_MS): Promise<void> {
  const runs: Promise<unknown>[] = []
  for (const controller of [...registry.values()]) {
    try {
      runs.push(controller.flush())
    } catch (err) {
      console.error(`[autosave] flushing ${controller.key} failed`, err)
    }
  }
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, timeoutMs)
    void Promise.allSettled(runs).then(() => {
      clearTimeout(timer)
      resolve()
    })
  })
}

/** Forgets every controller, its timers left to run out (tests; a page starting over). */
export function clearAutosaveRegistry(): void {
  registry.clear()
}
