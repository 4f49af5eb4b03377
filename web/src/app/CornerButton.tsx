// The icon button over the window's top-left corner: Settings, or Back while settings are shown.
import { ArrowLeft, Settings } from 'lucide-react'
import { useStore } from 'zustand'
import { runAction, shortcutFor } from '../actions'
import { ICON, IconButton } from '../components'
import { useT } from '../i18n'
import { navStore } from '../stores'

export function CornerButton() {
  const t = useT()
  const inSettings = useStore(navStore, (s) => s.view === 'settings')
  return (
    <div className="qy-corner">
      {inSettings ? (
        <IconButton label={t('nav.back')} shortcut={shortcutFor('settings.close')} onClick={() => runAction('settings.close')}>
          <ArrowLeft {...ICON} />
        </IconButton>
      ) : (
        <IconButton label={t('nav.settings')} shortcut={shortcutFor('settings.toggle')} onClick={() => runAction('settings.toggle')}>
          <Settings {...ICON} />
        </IconButton>
      )}
    </div>
  )
}
