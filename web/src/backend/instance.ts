// The page's one Backend, chosen while this module loads: importers always see the final object.
import { findBridge } from './bridge'
import { chooseBackend, type BackendChoice } from './choose'
import { inDesktopProgram } from './env'
import type { Backend } from './types'

// The mock lives in its own lazily loaded chunk, so the desktop window never loads it.
const mockModules = import.meta.glob<{ mockBackend: Backend }>('../mock/index.ts')

async function loadMock(): Promise<Backend> {
  const load = mockModules['../mock/index.ts']
  if (!load) throw new Error('no in-browser backend in this build')
  const mod = await load()
  return mod.mockBackend
}

export const backendChoice: BackendChoice = await chooseBackend({
  bridge: findBridge(),
  inDesktopProgram,
  loadMock,
})

export const backend: Backend = backendChoice.backend
