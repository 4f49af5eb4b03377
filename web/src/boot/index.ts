// boot: what the rest of the page uses.
export { markFirstDraw, markStartup } from './marks'
