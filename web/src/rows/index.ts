// The row kit every list of the page is built from: the row items and their orderings, the lists
// of rows (plain and reorderable) with their motions and the scope that makes them live, the page
// context of a list, the list views' frame, the task row with its inline editor, and the add row.
export { type AddOutcome, AddRow, AddTaskRow, openAddRow } from './AddRow'
export { ListGroup, ListView } from './ListView'
export { OwnRows, PlainRows, shownOrder } from './RowLists'
export { firstNoteLine } from './TaskRow'
export { autosizeTextArea } from './autosize'
export { EditorTitle, useInlineEditor } from './inlineEditor'
export { ordinal, type PageContext, routineItem, type RoutineItem, type RowItem, sortDayTasks, swapWithNeighbour, taskAge, taskItem, type TaskItem } from './items'
export { useKeySets, useListContext } from './listContext'
export { LiveRowsScope } from './liveRows'
export { useOpenPress } from './openPress'
export { useRowActions } from './useRowActions'
