// The one failure value of the Backend: a code (a core error code, a desktop code or "ipc") and a
// message. Views and stores read only `code`.
import { IPC } from './codes'

export class BackendError extends Error {
  declare readonly name: 'BackendError'
  readonly code: string

  constructor(code: string, message: string) {
    super(message)
    this.code = code
  }

  toJSON(): { code: string; message: string } {
    return { code: this.code, message: this.message }
  }
}

// On the prototype, so that instances carry no own `name` member and serialise as {code, message}.
Object.defineProperty(BackendError.prototype, 'name', {
  value: 'BackendError',
  writable: true,
  configurable: true,
  enumerable: false,
})

/** True for an object whose `code` and `message` are both texts (other members are ignored). */
function isErrorRecord(value: unknown): value is { code: string; message: string } {
  if (typeof value !== 'object' || value === null) return false
  const v = value as Record<string, unknown>
  return typeof v.code === 'string' && typeof v.message === 'string'
}

function textOf(value: unknown): string {
  if (typeof value === 'string') return value
  if (value instanceof Error) return value.message
  try {
    return String(value)
  } catch {
    return Object.prototype.toString.call(value)
  }
}

/**
 * Turns a rejection from the bridge into a BackendError: an error record keeps its code and message,
 * anything else becomes code "ipc" with the text of the value.
 */
export function toBackendError(value: unknown): BackendError {
  if (value instanceof BackendError) return value
  if (isErrorRecord(value)) return new BackendError(value.code, value.message)
  return new BackendError(IPC, textOf(value))
}
