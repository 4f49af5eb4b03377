// An open editor's draft lives with the edited item's id, not with the editor's place on the page.
// A row that moves to another group of its page (an assistant gave the task a time, finished it,
// the list was re-ordered) or is drawn anew is a new editor in the tree; it takes up the same
// draft and carries on: what was typed, the state of its controls, the focus and the caret.
//
// The draft holds only the fields the user has changed in this editor. Every other field shows the
// item as it is now, so a change made elsewhere (the assistant, another window) shows at once, and
// a commit sends the changed fields alone: it never writes back a value the user did not touch.
// A field is changed against what it showed when the user first touched it; brought back to that
// value, it is unchanged again and follows the item once more.
// On a field both changed, the user's value is what the editor shows and what its commit sends.
//
// A draft ends with its editor: on commit or cancel, and when the last editor holding it goes
// without another taking it up in the same update (its row left the page: the item was deleted,
// undone away or moved to another day or list elsewhere). Then the edit is over as if cancelled:
// nothing is saved, and the row is no longer the edited one, so that it comes back closed.

/** Where the focus and the caret were in an editor's text field. */
export interface FocusMark {
  field: 'title' | 'note'
  start: number
  end: number
  direction: 'forward' | 'backward' | 'none'
}

export interface Draft {
  /** The fields the user has changed, with their values. */
  readonly edits: Record<string, unknown>
  /** What each changed field showed before the user first changed it. */
  readonly bases: Record<string, unknown>
  /** The editor's own state that is not a field of the item (a picker open, an error showing). */
  readonly kept: Record<string, unknown>
  /** Where the focus was when the last editor holding the draft went. */
  focus: FocusMark | null
  /** An editor has been drawn on this draft before: a new one carries on rather than opens. */
  drawn: boolean
  mounts: number
}

const drafts = new Map<string, Draft>()

/** The draft of the item `id`: the one an editor of it holds, else a new one. */
export function takeDraft(id: string): Draft {
  const held = drafts.get(id)
  if (held) return held
  // A draft no editor holds belongs to no one (a render that never reached the screen).
  for (const [other, draft] of drafts) if (draft.mounts === 0) drafts.delete(other)
  const draft: Draft = { edits: {}, bases: {}, kept: {}, focus: null, drawn: false, mounts: 0 }
  drafts.set(id, draft)
  return draft
}

/** Ends the draft (its editor committed or was cancelled): the next editor of the item starts afresh. */
export function dropDraft(id: string, draft: Draft): void {
  if (drafts.get(id) === draft) drafts.delete(id)
}

/**
 * An editor on screen holds its draft; the answered function lets go of it. The draft ends when
 * no editor holds it once the update that let go of it is over; `left` is then called (the row
 * has left the page).
 */
export function holdDraft(id: string, draft: Draft, left: () => void): () => void {
  draft.mounts += 1
  draft.drawn = true
  return () => {
    draft.mounts -= 1
    if (draft.mounts > 0) return
    queueMicrotask(() => {
      if (draft.mounts > 0) return
      dropDraft(id, draft)
      left()
    })
  }
}

/**
 * Records the user's change of fields of `shown` (what the editor showed): a field brought back to
 * the value it had before the user first changed it leaves the draft.
 */
export function changeDraft<F extends object>(draft: Draft, shown: F, patch: Partial<F>): void {
  for (const [key, value] of Object.entries(patch)) {
    if (!(key in draft.edits)) draft.bases[key] = (shown as Record<string, unknown>)[key]
    if (Object.is(value, draft.bases[key])) {
      delete draft.edits[key]
      delete draft.bases[key]
    } else {
      draft.edits[key] = value
    }
  }
}

/** What an editor shows: the user's value for each changed field, the item's own for the rest. */
export function shownFields<F extends object>(item: F, edits: Partial<F>): F {
  return { ...item, ...edits }
}
