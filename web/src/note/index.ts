// The day note's view is its own script file (./NoteView with the editor and everything it needs),
// loaded apart from the page's entry by the module loader named "note"; the rest of the page reaches
// the note only through that loader. Autosave, drafts, merging, link opening and the Markdown
// conversion live beside the view and are wired up by it.
export { loadNoteModuleAfterFrame, noteModule, type NoteModule } from './module'
