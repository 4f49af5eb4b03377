// The page's own rules for rows, below every folder that draws or keeps them: the order of tasks and
// routines, the swap of an up or down move, which pointer press counts on a row, and the motion
// presets rows grow in with. The title rule is lib's (checkTitle); the task and routine actions
// are the ones that apply it to a blank title.
export { growIn, growInProps } from './motion'
export { byDateThenUserOrder, byStartThenUserOrder, byUserOrder, insertSorted, ordinal, swapInList } from './order'
export { isPrimaryPress, type PointerPress } from './press'
