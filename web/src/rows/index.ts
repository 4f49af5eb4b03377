// The row kit every list of the page is built from: the row items and a day's split of tasks, the lists
// of rows (plain and reorderable) with their motions and the scope that makes them live, the page
// context of a list, the list views' frame (whose groups the day page's are too), the task row (also
// the routine's) with the inline editor's protocol, and the add row.
export { type AddOutcome, AddRow, AddTaskRow } from './AddRow'
export { ListGroup, ListView } from './ListView'
export { OwnRows, PlainRows, shownOrder } from './RowLists'
export { TaskRow } from './TaskRow'
export { EditorNote, EditorTitle, useInlineEditor } from './inlineEditor'
export { type PageContext, routineItem, type RoutineItem, type RowItem, sortDayTasks, taskAge, taskItem, type TaskItem } from './items'
export { useKeySets, useListContext } from './listContext'
export { LiveRowsScope } from './liveRows'
export { useRowActions } from './useRowActions'
