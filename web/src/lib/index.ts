// lib: what the rest of the page uses.
export { mulberry32 } from './random'
export { foldWs, isBlankWs, trimEndWs, trimWs, WS_RUN } from './text'
export { checkTitle, MAX_TITLE_CHARS, titleTooLong } from './title'
