#pragma once
// A file layer for the planner's connections that writes each frame of the write-ahead log with
// one system call instead of two. SQLite writes a frame as its 24-byte header followed at once by
// the page that comes after it in the file; this layer keeps the header back and writes it
// together with that page. The bytes that reach the file, their offsets and every sync are the
// same as without it:
// - a held header goes out joined to the next write only when that write starts where the header
//   ends; any other call on the file (another write, a read, sync, truncate, size, lock, file
//   control, close) first writes the held header on its own, so nothing is ever reordered past
//   a sync or seen missing by a read;
// - files other than the log (the database, its shared-memory index) are the underlying layer's
//   own files, untouched.
// Crash safety is unchanged: a crash while a header is held is the same as a crash just before
// SQLite wrote that header, a torn frame that recovery already ignores.
#include <sqlite3.h>

namespace quillary {

// Registers (once) and returns the name of the joining layer over the default file layer, for
// sqlite3_open_v2; null (the default layer itself) should registration fail.
const char* joined_log_writes_vfs();

// The joining layer over `under`, registered as `name` (not as the default). For tests that put
// a recording layer underneath. Returns SQLITE_OK or SQLite's error code.
int register_joined_log_writes(sqlite3_vfs* under, const char* name);

}  // namespace quillary
