// Which Backend the page uses: the desktop bridge inside the desktop program, the in-browser mock
// in a plain browser. Inside the desktop program the mock is never loaded: without a working bridge
// every call fails and the page reports the problem instead of showing sample data.
import type { Bridge } from './bridge'
import { createDesktopBackend, createUnavailableBackend } from './desktop'
import type { Backend } from './types'

type BackendKind = 'desktop' | 'mock' | 'unavailable'

export interface BackendChoice {
  backend: Backend
  kind: BackendKind
  /** Why the planner cannot be reached, for the page to show; null when all is well. */
  problem: string | null
}

interface ChooseOptions {
  bridge: Bridge | null
  inDesktopProgram: boolean
  loadMock: () => Promise<Backend>
}

export const MISSING_BRIDGE = 'the connection to the Quillary program is missing'
const MOCK_UNAVAILABLE = 'the in-browser planner could not be loaded'

export async function chooseBackend(options: ChooseOptions): Promise<BackendChoice> {
  if (options.bridge) return { backend: createDesktopBackend(options.bridge), kind: 'desktop', problem: null }
  if (options.inDesktopProgram) {
    console.error(`[data] ${MISSING_BRIDGE}`)
    return { backend: createUnavailableBackend(MISSING_BRIDGE), kind: 'unavailable', problem: MISSING_BRIDGE }
  }
  try {
    return { backend: await options.loadMock(), kind: 'mock', problem: null }
  } catch (err) {
    console.error(`[data] ${MOCK_UNAVAILABLE}`, err)
    return { backend: createUnavailableBackend(MOCK_UNAVAILABLE), kind: 'unavailable', problem: MOCK_UNAVAILABLE }
  }
}
