// The row kit every list of the page is built from: the row items and their orderings, the lists
// of rows (plain and reorderable) with their motions and the scope that makes them live, the page
// context of a list, the list views' frame, the task row with its inline editor, and the add row.
export {
  byUserOrder,
  ordinal,
  routineItem,
  sortDayTasks,
  swapWithNeighbour,
  taskAge,
  taskItem,
  type PageContext,
  type RoutineItem,
  type RowItem,
  type TaskItem,
} from './items'
export { useKeySets, useListContext } from './listContext'
export { LiveRowsScope } from './liveRows'
export { ListGroup, ListView } from './ListView'
export { OwnRows, PlainRows, shownOrder } from './RowLists'
export { AddRow, AddTaskRow, openAddRow, type AddOutcome } from './AddRow'
export { useRowActions } from './useRowActions'
export { useOpenPress } from './openPress'
export { autosizeTextArea } from './autosize'
export { EditorTitle, useInlineEditor } from './inlineEditor'
export { TaskRow, firstNoteLine } from './TaskRow'
