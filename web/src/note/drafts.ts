// Unsaved note text kept in local storage, so that it survives a closed or reloaded page.

export const DRAFT_PREFIX = 'quillary:draft:'

/** A draft: the local text, and the stored note it was typed over. */
export interface Draft {
  content: string
  baseRev: number
  base: string
  /** When it was written (milliseconds). */
  at: number
}

/** The page's local storage, or null where it cannot be reached. */
export function getDraftStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : (window.localStorage ?? null)
  } catch {
    return null
  }
}

/** The dates of all drafts in `storage` (the part of each key after the prefix). */
export function listDraftKeys(storage: Storage | null): string[] {
  if (!storage) return []
  try {
    const dates: string[] = []
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i)
      if (key !== null && key.startsWith(DRAFT_PREFIX)) dates.push(key.slice(DRAFT_PREFIX.length))
    }
    return dates
  } catch {
    return []
  }
}

/** The draft stored for `key`; null when there is none or it is not a well-formed draft. */
export function readDraft(storage: Storage | null, key: string): Draft | null {
  if (!storage) return null
  let value: unknown
  try {
    const raw = storage.getItem(DRAFT_PREFIX + key)
    if (raw === null) return null
    value = JSON.parse(raw)
  } catch {
    return null
  }
  if (typeof value !== 'object' || value === null) return null
  const d = value as Record<string, unknown>
  if (typeof d.content !== 'string' || typeof d.base !== 'string') return null
  if (typeof d.baseRev !== 'number' || typeof d.at !== 'number') return null
  return { content: d.content, baseRev: d.baseRev, base: d.base, at: d.at }
}

/**
 * The stored note a draft was typed over stays the same while the user types on, and the engine's
 * JSON encoding of a long text takes milliseconds: the last one encoded is kept.
 */
let encodedBase: { text: string; json: string } | null = null

function encodeBase(base: string): string {
  if (encodedBase?.text !== base) encodedBase = { text: base, json: JSON.stringify(base) }
  return encodedBase.json
}

/**
 * A draft as the JSON text it is stored as: the same text as JSON.stringify of
 * { content, baseRev, base, at }, the base's part encoded once for all drafts typed over it.
 */
export function encodeDraft(draft: Draft): string {
  const content = JSON.stringify(draft.content)
  return `{"content":${content},"baseRev":${JSON.stringify(draft.baseRev)},"base":${encodeBase(draft.base)},"at":${JSON.stringify(draft.at)}}`
}

/** Stores a draft; a full or unavailable storage is ignored. */
export function writeDraft(storage: Storage | null, key: string, draft: Draft): void {
  if (!storage) return
  try {
    storage.setItem(DRAFT_PREFIX + key, encodeDraft(draft))
  } catch {
    // Autosave goes on without a draft.
  }
}

export function removeDraft(storage: Storage | null, key: string): void {
  if (!storage) return
  try {
    storage.removeItem(DRAFT_PREFIX + key)
  } catch {
    // Nothing to do.
  }
}
