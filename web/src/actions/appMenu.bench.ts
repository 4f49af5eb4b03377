// Speed of the application menu: `npm run bench`. A rebuild after a language change (building
// the bar from the template and handing it to a shell) must take well under 10 ms.
import { bench, describe } from 'vitest'
import { fixedClock } from '../calendar'
import { createLocaleStore } from '../i18n'
import { createNavStore } from '../stores'
import { buildMenuBar, installAppMenu } from './appMenu'
import { createFakeShell } from './fakeShell'
import { ACTION_NAMES } from './names'
import { createActionRegistry } from './registry'

const registry = createActionRegistry()
for (const name of ACTION_NAMES) registry.registerAction(name, () => {})

describe('menu rebuild', () => {
  bench('building the bar', () => {
    buildMenuBar('zh-Hans', '0.5.0', (item) => registry.hasAction(item.action))
  })

  const shell = createFakeShell()
  const locales = createLocaleStore('en')
  const menu = installAppMenu({ shell, locales, nav: createNavStore(fixedClock('2025-03-12 09:00')), registry })
  let flip = false
  bench('a locale change, rebuilt on the fake shell', async () => {
    flip = !flip
    locales.getState().setLocale(flip ? 'zh-Hans' : 'en')
    await menu.settled()
  })
})
