// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  clearAutosaveRegistry,
  findAutosaveController,
  flushAllAutosaves,
  getAutosaveController,
  type AutosaveOptions,
  type SaveResult,
  type StoredNote,
} from './autosave'
import { DRAFT_PREFIX, encodeDraft, listDraftKeys, readDraft, type Draft } from './drafts'
import { mergeNoteText } from './merge'
import { FullStorage, MemoryStorage } from './testStorage'
import { mulberry32 } from '../lib'

/** One stored note that answers saves as the core does: by expected revision. */
class FakeNote {
  content: string
  rev: number
  saves: { content: string; rev: number; at: number }[] = []
  /** Every content the note ever had. */
  history: string[]
  failing = false
  latency = 0

  constructor(content = '', rev = 0) {
    this.content = content
    this.rev = rev
    this.history = [content]
  }

  save = (content: string, rev: number): Promise<SaveResult> => {
    this.saves.push({ content, rev, at: Date.now() })
    const answer = (): SaveResult => {
      if (this.failing) throw new Error('backend down')
      if (rev !== this.rev) return { status: 'conflict', stored: this.stored() }
      if (content !== this.content) this.write(content)
      return { status: 'saved', stored: this.stored() }
    }
    if (!this.latency) return Promise.resolve().then(answer)
    return new Promise((resolve, reject) =>
      setTimeout(() => {
        try {
          resolve(answer())
        } catch (err) {
          reject(err)
        }
      }, this.latency),
    )
  }

  /** A write by another process. */
  write(content: string): StoredNote {
    this.content = content
    this.rev++
    this.history.push(content)
    return this.stored()
  }

  stored(): StoredNote {
    return { content: this.content, rev: this.rev }
  }
}

let storage: MemoryStorage

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2025, 2, 12, 9, 0, 0))
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  storage = new MemoryStorage()
  clearAutosaveRegistry()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function controllerFor(note: FakeNote, extra: Partial<AutosaveOptions> = {}) {
  return getAutosaveController({ key: '2025-03-12', stored: note.stored(), save: note.save, storage, ...extra })
}

const elapsed = (note: FakeNote) => note.saves.map((s) => s.at - new Date(2025, 2, 12, 9, 0, 0).getTime())

describe('mergeNoteText', () => {
  // [what, base, local, remote, merged]
  const cases: [string, string, string, string, string][] = [
    ['the same text on both sides', 'a', 'a b', 'a b', 'a b'],
    ['a blank remote keeps the local text', 'a', 'a mine', '  \n', 'a mine'],
    ['a blank local takes the remote text', 'a', '', 'a theirs', 'a theirs'],
    ['a remote append goes after the local text', 'a', 'a\nmine  ', 'a\n\ntheirs', 'a\nmine\n\ntheirs'],
    ['an append the local text already ends with', 'a', 'a mine\n\ntheirs', 'a\n\ntheirs', 'a mine\n\ntheirs'],
    ['an append to the base with trailing blank lines', 'a\n\n', 'a mine', 'a\n\nx', 'a mine\n\nx'],
    ['an append to an empty note', '', 'mine\n', '\ntheirs', 'mine\n\ntheirs'],
    ['a remote edit of the base keeps both', 'a', 'a mine \n', '\nb', 'a mine\n\n---\n\nb'],
  ]
  it.each(cases)('%s', (_what, base, local, remote, merged) => {
    expect(mergeNoteText(base, local, remote)).toBe(merged)
  })
})

describe('saving a note', () => {
  it('saves three quick keystrokes once, 600 ms after the last', async () => {
    const note = new FakeNote('', 0)
    const c = controllerFor(note)
    c.change('a')
    await vi.advanceTimersByTimeAsync(200)
    c.change('ab')
    await vi.advanceTimersByTimeAsync(200)
    c.change('abc')
    await vi.advanceTimersByTimeAsync(599)
    expect(note.saves).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(note.saves).toEqual([{ content: 'abc', rev: 0, at: expect.any(Number) }])
    expect(elapsed(note)).toEqual([1000])
    expect(note.stored()).toEqual({ content: 'abc', rev: 1 })
    expect(c.dirty).toBe(false)
  })

  it('merges an append made elsewhere and saves the merge on the new revision', async () => {
    const note = new FakeNote('# Day\n\n- one', 4)
    const onSaved = vi.fn()
    const c = controllerFor(note, { onSaved })
    const shown: string[] = []
    c.setReplaceHandler((text) => shown.push(text))
    c.change('# Day\n\n- one\n- two')
    note.write('# Day\n\n- one\n\nFrom the assistant.')
    await vi.advanceTimersByTimeAsync(600)
    expect(note.saves.map((s) => s.rev)).toEqual([4, 5])
    expect(note.stored()).toEqual({ content: '# Day\n\n- one\n- two\n\nFrom the assistant.', rev: 6 })
    expect(shown).toEqual(['# Day\n\n- one\n- two\n\nFrom the assistant.'])
    expect(onSaved).toHaveBeenLastCalledWith({ content: note.content, rev: 6 })
  })

  it('keeps both versions when the base changed elsewhere', async () => {
    const note = new FakeNote('draft', 1)
    const c = controllerFor(note)
    c.change('draft, local')
    note.write('rewritten remotely')
    await c.flush()
    expect(note.content).toBe('draft, local\n\n---\n\nrewritten remotely')
    expect(c.local).toBe(note.content)
  })

  it('ends clean without another save when the stored note already holds the text', async () => {
    const note = new FakeNote('a', 1)
    const c = controllerFor(note)
    c.change('a b')
    note.write('a b')
    await c.flush()
    expect(note.saves).toHaveLength(1)
    expect(c.dirty).toBe(false)
    expect(c.base).toEqual({ content: 'a b', rev: 2 })
  })

  it('saves typing done during a save after its own pause', async () => {
    const note = new FakeNote('', 0)
    note.latency = 300
    const c = controllerFor(note)
    c.change('one')
    await vi.advanceTimersByTimeAsync(700)
    c.change('one two')
    await vi.advanceTimersByTimeAsync(200)
    expect(note.stored()).toEqual({ content: 'one', rev: 1 })
    expect(c.dirty).toBe(true)
    await vi.advanceTimersByTimeAsync(700)
    expect(note.stored()).toEqual({ content: 'one two', rev: 2 })
    expect(note.saves.map((s) => s.rev)).toEqual([0, 1])
  })

  it('retries a failing save after 1, 2, 4, 8, 15, 30 and 30 s, and starts over after a success', async () => {
    const note = new FakeNote('', 0)
    note.failing = true
    const c = controllerFor(note)
    const seen: boolean[] = []
    c.subscribe(() => seen.push(c.getFailed()))
    c.change('text')
    await vi.advanceTimersByTimeAsync(600 + 1000 + 2000 + 4000 + 8000 + 15000 + 30000 + 30000)
    const gaps = elapsed(note).map((t, i, all) => (i ? t - all[i - 1] : t))
    expect(gaps).toEqual([600, 1000, 2000, 4000, 8000, 15000, 30000, 30000])
    expect(c.getFailed()).toBe(true)
    note.failing = false
    await vi.advanceTimersByTimeAsync(30000)
    expect(note.content).toBe('text')
    expect(c.getFailed()).toBe(false)
    expect(seen).toEqual([true, false])
    // The next failure waits 1 s again.
    note.failing = true
    const t0 = Date.now()
    const before = note.saves.length
    c.change('text 2')
    await vi.advanceTimersByTimeAsync(600 + 1000)
    expect(note.saves.slice(before).map((s) => s.at - t0)).toEqual([600, 1600])
    expect(console.warn).toHaveBeenCalledWith('[autosave] saving 2025-03-12 failed', expect.any(Error))
  })

  it('counts five conflicts in one run as a failure', async () => {
    const note = new FakeNote('a', 1)
    const c = controllerFor(note)
    // Another writer changes the note before every save.
    const save = note.save
    const saves = vi.fn((content: string, rev: number) => {
      note.write(`${note.content}!`)
      return save(content, rev)
    })
    c.setOptions({ key: c.key, stored: note.stored(), save: saves, storage })
    c.change('a mine')
    await c.flush()
    expect(saves).toHaveBeenCalledTimes(5)
    expect(c.getFailed()).toBe(true)
    expect(c.dirty).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(saves).toHaveBeenCalledTimes(10)
  })

  it('shows a newer stored note when clean, and holds it back while typing', async () => {
    const note = new FakeNote('a', 1)
    const c = controllerFor(note)
    const shown: string[] = []
    c.setReplaceHandler((text) => shown.push(text))
    c.external(note.write('b'))
    c.external({ content: 'old', rev: 1 })
    expect(shown).toEqual(['b'])
    c.change('b mine')
    c.external(note.write('b\n\ntheirs'))
    expect(c.local).toBe('b mine')
    await vi.advanceTimersByTimeAsync(600)
    expect(note.content).toBe('b mine\n\ntheirs')
    expect(c.local).toBe(note.content)
  })

  it('goes back to clean, without a save, when the text returns to the stored one', async () => {
    const note = new FakeNote('a', 1)
    note.failing = true
    const c = controllerFor(note)
    c.change('ab')
    await vi.advanceTimersByTimeAsync(600)
    expect(c.getFailed()).toBe(true)
    c.change('a')
    expect(c.getFailed()).toBe(false)
    expect(c.busy()).toBe(false)
    await vi.advanceTimersByTimeAsync(60000)
    expect(note.saves).toHaveLength(1)
  })
})

describe('a view that hands its text over later', () => {
  /** A view holding `text` that it has not passed on yet; `take()` passes it on as the view would. */
  function lazyView(c: ReturnType<typeof controllerFor>, text: string, typedAt: number) {
    let held: string | null = text
    const take = () => {
      if (held === null) return
      const t = held
      held = null
      c.change(t, typedAt)
    }
    c.setPendingSource(take)
    return take
  }

  it('saves the debounce time after the keystroke, not after the hand-over', async () => {
    const note = new FakeNote('a', 1)
    const c = controllerFor(note)
    const typedAt = Date.now()
    await vi.advanceTimersByTimeAsync(100)
    c.change('a b', typedAt)
    await vi.advanceTimersByTimeAsync(499)
    expect(note.saves).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(elapsed(note)).toEqual([600])
    // Handed over later than the debounce time: saved at once.
    c.change('a b c', Date.now() - 5000)
    await vi.advanceTimersByTimeAsync(0)
    expect(note.content).toBe('a b c')
  })

  // [what happens before the view hands its text over, what is stored then]
  const cases: [string, (c: ReturnType<typeof controllerFor>, note: FakeNote) => Promise<unknown>, string][] = [
    ['a flush (leaving, the window closing)', (c) => c.flush(), 'base typed'],
    ['flushAllAutosaves', () => flushAllAutosaves(), 'base typed'],
    [
      'a newer stored note arrives',
      async (c, note) => {
        c.external(note.write('base\n\nappended'))
        await vi.advanceTimersByTimeAsync(600)
      },
      'base typed\n\nappended',
    ],
  ]
  it.each(cases)('takes the text first on %s', async (_what, act, stored) => {
    const note = new FakeNote('base', 1)
    const c = controllerFor(note)
    const shown: string[] = []
    c.setReplaceHandler((text) => shown.push(text))
    c.acquire()
    lazyView(c, 'base typed', Date.now())
    await act(c, note)
    expect(note.content).toBe(stored)
    expect(c.dirty).toBe(false)
    expect(shown.every((text) => text.includes('typed'))).toBe(true)
  })

  it('takes what was typed during a save before merging a conflict', async () => {
    const note = new FakeNote('base', 1)
    note.latency = 50
    const c = controllerFor(note)
    const shown: string[] = []
    c.setReplaceHandler((text) => shown.push(text))
    c.change('base one')
    await vi.advanceTimersByTimeAsync(600)
    // The save is on its way; another process appends; the user types on.
    note.write('base\n\ntheirs')
    lazyView(c, 'base one two', Date.now())
    await vi.advanceTimersByTimeAsync(2000)
    expect(note.content).toBe('base one two\n\ntheirs')
    expect(shown.at(-1)).toBe('base one two\n\ntheirs')
  })

  it('keeps a draft of the text once it is handed over, and a released source is no longer asked', async () => {
    const note = new FakeNote('base', 1)
    const c = controllerFor(note)
    const take = lazyView(c, 'base typed', Date.now())
    expect(readDraft(storage, c.key)).toBeNull()
    take()
    expect(readDraft(storage, c.key)?.content).toBe('base typed')
    const other = vi.fn()
    c.setPendingSource(other)
    c.releasePendingSource(take)
    await c.flush()
    expect(other).toHaveBeenCalled()
    c.releasePendingSource(other)
    other.mockClear()
    await c.flush()
    expect(other).not.toHaveBeenCalled()
  })
})

describe('drafts', () => {
  it('are stored as the JSON of the draft, whatever the texts hold and as the base changes', () => {
    const texts = ['', 'plain', 'quotes " and \\ backslash', 'lines\n\ttab\r\u0000\u001f', '记 and 😀', 'a lone \ud83d half', '\u2028\u2029']
    const drafts: Draft[] = []
    // Several drafts over one base, then over others and back again: each written as its own JSON.
    for (const base of [texts[1], texts[1], texts[2], texts[1], ...texts]) {
      for (const content of texts) drafts.push({ content, baseRev: drafts.length, base, at: 1_741_770_000_000 + drafts.length })
    }
    for (const draft of drafts) {
      expect(encodeDraft(draft)).toBe(JSON.stringify(draft))
      storage.setItem(`${DRAFT_PREFIX}d`, encodeDraft(draft))
      expect(readDraft(storage, 'd')).toEqual(draft)
    }
  })

  it('keeps the unsaved text in local storage exactly while it is unsaved', async () => {
    const note = new FakeNote('base', 3)
    const c = controllerFor(note)
    c.change('base typed')
    expect(JSON.parse(storage.getItem(`${DRAFT_PREFIX}2025-03-12`)!)).toEqual({
      content: 'base typed',
      baseRev: 3,
      base: 'base',
      at: new Date(2025, 2, 12, 9, 0, 0).getTime(),
    })
    await c.flush()
    expect(listDraftKeys(storage)).toEqual([])
  })

  it('restores a draft, shows it and saves it as soon as a view holds the note', async () => {
    storage.setItem(`${DRAFT_PREFIX}2025-03-12`, JSON.stringify({ content: 'a\nmine', baseRev: 3, base: 'a', at: 1 }))
    const note = new FakeNote('a', 3)
    note.write('a\n\ntheirs')
    const c = controllerFor(note)
    expect(c.restored).toBe(true)
    expect(c.local).toBe('a\nmine')
    c.acquire()
    await vi.advanceTimersByTimeAsync(0)
    expect(note.content).toBe('a\nmine\n\ntheirs')
    expect(readDraft(storage, '2025-03-12')).toBeNull()
  })

  it('deletes a draft that matches the stored note without saving', () => {
    storage.setItem(`${DRAFT_PREFIX}2025-03-12`, JSON.stringify({ content: 'same', baseRev: 1, base: 'old', at: 1 }))
    const note = new FakeNote('same', 2)
    const c = controllerFor(note)
    c.acquire()
    expect(c.restored).toBe(false)
    expect(c.busy()).toBe(false)
    expect(listDraftKeys(storage)).toEqual([])
  })

  it.each([
    ['not JSON', '{'],
    ['a member missing', JSON.stringify({ content: 'x', baseRev: 1, base: 'a' })],
    ['a member of the wrong type', JSON.stringify({ content: 'x', baseRev: '1', base: 'a', at: 1 })],
  ])('ignores a draft that is %s', (_what, raw) => {
    storage.setItem(`${DRAFT_PREFIX}2025-03-12`, raw)
    const c = controllerFor(new FakeNote('a', 1))
    expect(c.local).toBe('a')
    expect(c.dirty).toBe(false)
  })

  it('saves without drafts when local storage is full', async () => {
    const note = new FakeNote('', 0)
    const c = controllerFor(note, { storage: new FullStorage() })
    c.change('text')
    await vi.advanceTimersByTimeAsync(600)
    expect(note.content).toBe('text')
  })
})

describe('controllers of the page', () => {
  it('keeps a controller until its note is saved, then lets it go', async () => {
    const note = new FakeNote('', 0)
    note.latency = 100
    const c = controllerFor(note)
    c.acquire()
    c.change('typed')
    const released = c.release()
    expect(findAutosaveController('2025-03-12')).toBe(c)
    await vi.advanceTimersByTimeAsync(100)
    await released
    expect(note.content).toBe('typed')
    expect(findAutosaveController('2025-03-12')).toBeUndefined()
    expect(controllerFor(note)).not.toBe(c)
  })

  it('flushes every note at once, and gives up waiting after 2000 ms', async () => {
    const quick = new FakeNote('', 0)
    const hung = { saves: 0, save: () => ((hung.saves += 1), new Promise<SaveResult>(() => {})) }
    const broken = { save: () => Promise.reject(new Error('down')) }
    getAutosaveController({ key: '2025-03-10', stored: quick.stored(), save: quick.save, storage }).change('quick')
    getAutosaveController({ key: '2025-03-11', stored: { content: '', rev: 0 }, save: hung.save, storage }).change('stuck')
    getAutosaveController({ key: '2025-03-12', stored: { content: '', rev: 0 }, save: broken.save, storage }).change('x')
    let settled = false
    void flushAllAutosaves().then(() => (settled = true))
    await vi.advanceTimersByTimeAsync(1999)
    expect(quick.content).toBe('quick')
    expect(hung.saves).toBe(1)
    expect(settled).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(settled).toBe(true)
    // The stuck note's draft stays for the next start.
    expect(listDraftKeys(storage).sort()).toEqual(['2025-03-11', '2025-03-12'])
  })

  it('settles at once when nothing is unsaved', async () => {
    let settled = false
    void flushAllAutosaves().then(() => (settled = true))
    await vi.advanceTimersByTimeAsync(0)
    expect(settled).toBe(true)
  })
})

describe('autosave against a changing store', () => {
  // Random typing, pauses, saves, writes by another process and failures. Whatever happens, no
  // typed word is lost: it is in the text the user sees (and in its draft) or it has been stored.
  // Once failures stop, the note ends saved and clean.
  async function run(seed: number) {
    storage = new MemoryStorage()
    clearAutosaveRegistry()
    const rand = mulberry32(seed * 7919)
    const note = new FakeNote('start', 1)
    note.latency = 1
    const c = controllerFor(note)
    let view = c.local
    c.setReplaceHandler((text) => (view = text))
    c.acquire()
    const typed: string[] = []
    const stored = (word: string) => note.history.some((h) => h.includes(word))

    const check = () => {
      expect(view).toBe(c.local)
      for (const word of typed) expect(stored(word) || c.local.includes(word), `run ${seed}: ${word} lost`).toBe(true)
      const draft = readDraft(storage, c.key)
      if (c.dirty) expect(draft?.content).toBe(c.local)
      else expect(draft).toBeNull()
    }

    for (let step = 0; step < 80; step++) {
      const roll = rand()
      if (roll < 0.45) {
        // A word of its own, typed anywhere but inside another such word.
        const word = `⟨${step}⟩`
        const free = [...Array(view.length + 1).keys()].filter((i) => view.lastIndexOf('⟨', i - 1) <= view.lastIndexOf('⟩', i - 1))
        const at = free[Math.floor(rand() * free.length)]
        view = `${view.slice(0, at)}${word}${view.slice(at)}`
        typed.push(word)
        c.change(view)
      } else if (roll < 0.55) {
        const remote = rand() < 0.5 ? `${note.content}\n\nr${step}` : `r${step} replaced`
        const written = note.write(remote)
        if (rand() < 0.5) c.external(written)
      } else if (roll < 0.62) {
        note.failing = !note.failing
      } else if (roll < 0.67) {
        void c.flush()
      } else {
        await vi.advanceTimersByTimeAsync(Math.floor(rand() * 2500))
      }
      check()
    }

    // Failures stop; the page reads the note again (as after a change elsewhere).
    note.failing = false
    await vi.advanceTimersByTimeAsync(120_000)
    c.external(note.stored())
    check()
    expect(c.dirty, `run ${seed}`).toBe(false)
    expect(c.busy(), `run ${seed}`).toBe(false)
    expect(c.getFailed(), `run ${seed}`).toBe(false)
    expect(note.content, `run ${seed}`).toBe(c.local)
    for (const word of typed) expect(stored(word), `run ${seed}: ${word} never stored`).toBe(true)
  }

  it('never loses typed text, and ends saved once saves work again (100 random runs)', async () => {
    for (let seed = 1; seed <= 100; seed++) await run(seed)
  })
})
