// Briefly highlights rows after a change or a "Go", restarting the highlight when it runs already.
export type PulseTarget = { kind: 'task'; id: string } | { kind: 'routine'; id: string } | { kind: 'note'; date: string }

const PULSE_CLASS = 'qy-pulse'
const PULSE_MS = 1200

const escapeValue = (v: string) => v.replace(/["\\]/g, (c) => '\\' + c)

export function selectorOf(target: PulseTarget): string {
  switch (target.kind) {
    case 'task':
      return `[data-task-id="${escapeValue(target.id)}"]`
    case 'routine':
      return `[data-routine-id="${escapeValue(target.id)}"]`
    case 'note':
      return `section[aria-labelledby="${escapeValue('qy-note-' + target.date)}"]`
  }
}

const pendingRemoval = new WeakMap<Element, ReturnType<typeof setTimeout>>()

function find(targets: PulseTarget[], root: ParentNode): Element[] {
  if (targets.length === 0) return []
  return [...root.querySelectorAll(targets.map(selectorOf).join(','))]
}

function pulse(el: Element): void {
  const pending = pendingRemoval.get(el)
  if (pending !== undefined) clearTimeout(pending)
  el.classList.remove(PULSE_CLASS)
  void (el as HTMLElement).offsetWidth // lay out again so the animation starts over
  el.classList.add(PULSE_CLASS)
  pendingRemoval.set(
    el,
    setTimeout(() => {
      el.classList.remove(PULSE_CLASS)
      pendingRemoval.delete(el)
    }, PULSE_MS),
  )
}

/** Highlights whatever matches now; answers how many rows were highlighted. */
export function pulseRows(targets: PulseTarget[], root: ParentNode = document): number {
  const found = find(targets, root)
  found.forEach(pulse)
  return found.length
}

/** Resolves once the next frame has been painted. */
export function afterPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return new Promise((r) => setTimeout(r, 0))
  return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())))
}

/** Waits (up to timeout ms) for the rows to show, then scrolls to the first and highlights them. */
export function pulseRowsWhenShown(targets: PulseTarget[], timeout = 1500, interval = 50, root: ParentNode = document): Promise<number> {
  return new Promise((resolve) => {
    const started = Date.now()
    const look = async () => {
      if (find(targets, root).length > 0) {
        await afterPaint()
        const found = find(targets, root)
        found[0]?.scrollIntoView?.({ block: 'nearest' })
        found.forEach(pulse)
        resolve(found.length)
        return
      }
      if (Date.now() - started >= timeout) return resolve(0)
      setTimeout(look, interval)
    }
    void look()
  })
}
