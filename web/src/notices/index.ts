// The update and support notices: their cards, and their services bound to the page's settings and
// toast (built in ./instances).
export { checkForUpdates, openSupportPage, startUpdates, supportStore, updateStore, watchSupport } from './instances'
export { SupportNotice, UpdateNotice } from './NoticeCards'
export { supportNoticeShown } from './support'
export { type UpdatePhase } from './updates'
