// Keeps the web view from opening or inserting dropped files, while text can still be dropped into
// text fields and the note editor.

const TEXT_INPUT_TYPES: readonly string[] = ['', 'text', 'search', 'url', 'email', 'tel', 'password', 'number']
const TEXT_TYPES = ['text/plain', 'text/html', 'text/uri-list']

function hasFiles(event: DragEvent): boolean {
  const types = event.dataTransfer?.types
  return !!types && Array.from(types).includes('Files')
}

export function hasTextPayload(event: DragEvent): boolean {
  const dt = event.dataTransfer
  if (!dt) return false
  return TEXT_TYPES.some((type) => {
    try {
      return dt.getData(type) !== ''
    } catch {
      return false
    }
  })
}

export function isTextTarget(element: unknown): boolean {
  if (typeof Element === 'undefined' || !(element instanceof Element)) return false
  if (element.closest('textarea')) return true
  const input = element.closest('input')
  if (input) return TEXT_INPUT_TYPES.includes((input.getAttribute('type') ?? '').toLowerCase())
  const editable = element.closest('[contenteditable]')
  return !!editable && editable.getAttribute('contenteditable') !== 'false'
}

export function installDropGuard(target: EventTarget = window): () => void {
  const captureDrop = (e: Event) => {
    const event = e as DragEvent
    if (hasFiles(event) && !hasTextPayload(event)) {
      event.preventDefault()
      event.stopPropagation()
    }
  }
  const bubble = (e: Event) => {
    const event = e as DragEvent
    if (event.defaultPrevented) return
    if (hasFiles(event) || !isTextTarget(event.target)) event.preventDefault()
  }
  target.addEventListener('drop', captureDrop, true)
  target.addEventListener('dragenter', bubble)
  target.addEventListener('dragover', bubble)
  target.addEventListener('drop', bubble)
  return () => {
    target.removeEventListener('drop', captureDrop, true)
    target.removeEventListener('dragenter', bubble)
    target.removeEventListener('dragover', bubble)
    target.removeEventListener('drop', bubble)
  }
}
