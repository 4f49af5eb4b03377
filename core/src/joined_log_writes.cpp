/*
 * Wraps SQLite's file layer so that the write-ahead log's frame headers reach the disk joined to
 * the page that follows them, while every other file and call passes straight through to the layer
 * underneath. vfs_open gives a log file a LogFile in the space SQLite allocates, with the
 * underlying layer's own file placed after it at kUnderOffset. log_write keeps back any 24-byte
 * write, and the next write sends it out together with the adjacent page in one buffer. Every
 * other call that reads, syncs, locks, sizes, truncates or closes the file first flushes the held
 * header through write_held. The registered layer keeps the underlying one in pAppData, and each
 * vfs_ function forwards to it.
 */
#include "joined_log_writes.hpp"

#include <cstddef>
#include <cstring>
#include <string>

namespace quillary {

namespace {

// The size of a log frame's header in SQLite's write-ahead log format.
constexpr int kFrameHeaderSize = 24;

// base must stay the first member, because SQLite hands back a pointer to base and log_file casts
// it straight to LogFile. header, header_at and holding together describe one deferred write.
// buffer is reused for every joined write and is freed only in log_close.
struct LogFile {
  sqlite3_file base;  // pMethods: kLogMethods
  sqlite3_file* under;
  unsigned char header[kFrameHeaderSize];
  sqlite3_int64 header_at;
  bool holding;
  unsigned char* buffer;  // the joined header and page, grown as needed
  sqlite3_int64 buffer_size;
};

// The underlying layer's file follows our own part, aligned as malloc aligns.
constexpr std::size_t kUnderOffset = (sizeof(LogFile) + alignof(std::max_align_t) - 1) /
                                     alignof(std::max_align_t) * alignof(std::max_align_t);

// The cast is valid only for files that vfs_open set up as logs, and only those get kLogMethods.
LogFile* log_file(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }
sqlite3_file* under_of(sqlite3_file* f) { return log_file(f)->under; }
const sqlite3_io_methods* methods_of(sqlite3_file* f) { return under_of(f)->pMethods; }

// Writes a held header on its own.
int write_held(LogFile* f) {
  if (!f->holding) return SQLITE_OK;
  // holding is cleared before the write, so the header goes out at most once even if that write
  // fails.
  f->holding = false;
  return f->under->pMethods->xWrite(f->under, f->header, kFrameHeaderSize, f->header_at);
}

int log_close(sqlite3_file* file) {
  LogFile* f = log_file(file);
  // The held header is flushed before the underlying close, and the close happens even if that
  // flush fails. The flush's error takes precedence in the result.
  const int held = write_held(f);
  const int closed = f->under->pMethods->xClose(f->under);
  sqlite3_free(f->buffer);
  f->buffer = nullptr;
  f->buffer_size = 0;
  return held != SQLITE_OK ? held : closed;
}

int log_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xRead(under_of(file), out, amount, offset);
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* f = log_file(file);
  // Joining happens only when this write begins exactly where the held header ends. For example, a
  // header held at 32 followed by a 4096-byte page at 56 becomes one 4120-byte write at 32.
  if (f->holding && offset == f->header_at + kFrameHeaderSize && amount > 0) {
    const sqlite3_int64 joined = kFrameHeaderSize + static_cast<sqlite3_int64>(amount);
    // The buffer only grows, so once it fits the largest frame seen, later frames need no
    // allocation. If sqlite3_realloc64 fails, the old buffer is left in place and the check below
    // falls through.
    if (f->buffer_size < joined) {
      auto* grown = static_cast<unsigned char*>(sqlite3_realloc64(f->buffer, static_cast<sqlite3_uint64>(joined)));
      if (grown != nullptr) {
        f->buffer = grown;
        f->buffer_size = joined;
      }
    }
    if (f->buffer_size >= joined) {
      std::memcpy(f->buffer, f->header, kFrameHeaderSize);
      std::memcpy(f->buffer + kFrameHeaderSize, data, static_cast<std::size_t>(amount));
      f->holding = false;
      // The reported result covers header and page together, so a failure here is SQLite's failure
      // for the page write.
      return f->under->pMethods->xWrite(f->under, f->buffer, static_cast<int>(joined), f->header_at);
    }
    // No memory for the joined write: the two writes as SQLite gave them.
  }
  // This flush runs for a non-adjacent write or when memory for joining was unavailable. The
  // header goes out alone, ahead of this write, keeping SQLite's order.
  if (const int rc = write_held(f); rc != SQLITE_OK) return rc;
  // Any 24-byte write is held, not only real frame headers. If the next call is not the adjacent
  // page, it is flushed unchanged, so holding a non-header costs only the delay. SQLITE_OK is
  // returned before anything is written; an error surfaces on the next call.
  if (amount == kFrameHeaderSize) {
    std::memcpy(f->header, data, kFrameHeaderSize);
    f->header_at = offset;
    f->holding = true;
    return SQLITE_OK;
  }
  return f->under->pMethods->xWrite(f->under, data, amount, offset);
}

int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xTruncate(under_of(file), size);
}

int log_sync(sqlite3_file* file, int flags) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xSync(under_of(file), flags);
}

int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xFileSize(under_of(file), size);
}

int log_lock(sqlite3_file* file, int level) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xLock(under_of(file), level);
}

int log_unlock(sqlite3_file* file, int level) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xUnlock(under_of(file), level);
}

int log_check_reserved_lock(sqlite3_file* file, int* out) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xCheckReservedLock(under_of(file), out);
}

int log_file_control(sqlite3_file* file, int op, void* arg) {
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  return methods_of(file)->xFileControl(under_of(file), op, arg);
}

// Sector size and device characteristics do not depend on the file's contents, so they skip the
// flush.
int log_sector_size(sqlite3_file* file) { return methods_of(file)->xSectorSize(under_of(file)); }

int log_device_characteristics(sqlite3_file* file) {
  return methods_of(file)->xDeviceCharacteristics(under_of(file));
}

// The shared-memory calls belong to the database file, never to the log; passed on all the same.
int log_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  // The underlying methods' iVersion decides whether the shared-memory and fetch calls exist at
  // all. Older versions get an error or a no-op.
  if (methods_of(file)->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return methods_of(file)->xShmMap(under_of(file), region, size, extend, out);
}

int log_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  if (methods_of(file)->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return methods_of(file)->xShmLock(under_of(file), offset, n, flags);
}

void log_shm_barrier(sqlite3_file* file) {
  if (methods_of(file)->iVersion >= 2) methods_of(file)->xShmBarrier(under_of(file));
}

int log_shm_unmap(sqlite3_file* file, int remove) {
  if (methods_of(file)->iVersion < 2) return SQLITE_OK;
  return methods_of(file)->xShmUnmap(under_of(file), remove);
}

int log_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  *out = nullptr;
  if (const int rc = write_held(log_file(file)); rc != SQLITE_OK) return rc;
  if (methods_of(file)->iVersion < 3) return SQLITE_OK;
  return methods_of(file)->xFetch(under_of(file), offset, amount, out);
}

int log_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  if (methods_of(file)->iVersion < 3) return SQLITE_OK;
  return methods_of(file)->xUnfetch(under_of(file), offset, page);
}

// Version 3 lets SQLite call log_fetch and log_unfetch, which check the underlying version
// themselves.
constexpr sqlite3_io_methods kLogMethods = {
    3,
    log_close,
    log_read,
    log_write,
    log_truncate,
    log_sync,
    log_file_size,
    log_lock,
    log_unlock,
    log_check_reserved_lock,
    log_file_control,
    log_sector_size,
    log_device_characteristics,
    log_shm_map,
    log_shm_lock,
    log_shm_barrier,
    log_shm_unmap,
    log_fetch,
    log_unfetch,
};

// ---- The layer: the underlying one's calls, with the log's files wrapped -------------------------

sqlite3_vfs* under_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* under = under_vfs(vfs);
  // Every file but the log is the underlying layer's own, in the space SQLite gave.
  if ((flags & SQLITE_OPEN_WAL) == 0) return under->xOpen(under, name, file, flags, out_flags);
  LogFile* f = log_file(file);
  // base.pMethods stays null until the underlying open succeeds, so SQLite does not call log_close
  // on a failed open.
  f->base.pMethods = nullptr;
  f->under = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(file) + kUnderOffset);
  // The underlying pMethods is nulled so that after a failure, a non-null value shows the
  // underlying layer needs closing.
  f->under->pMethods = nullptr;
  f->header_at = 0;
  f->holding = false;
  f->buffer = nullptr;
  f->buffer_size = 0;
  const int rc = under->xOpen(under, name, f->under, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (f->under->pMethods != nullptr) f->under->pMethods->xClose(f->under);
    return rc;
  }
  f->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  return under_vfs(vfs)->xDelete(under_vfs(vfs), name, sync_dir);
}
int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return under_vfs(vfs)->xAccess(under_vfs(vfs), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return under_vfs(vfs)->xFullPathname(under_vfs(vfs), name, size, out);
}
void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) { return under_vfs(vfs)->xDlOpen(under_vfs(vfs), name); }
void vfs_dl_error(sqlite3_vfs* vfs, int size, char* out) { under_vfs(vfs)->xDlError(under_vfs(vfs), size, out); }
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return under_vfs(vfs)->xDlSym(under_vfs(vfs), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs* vfs, void* handle) { under_vfs(vfs)->xDlClose(under_vfs(vfs), handle); }
int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return under_vfs(vfs)->xRandomness(under_vfs(vfs), size, out);
}
int vfs_sleep(sqlite3_vfs* vfs, int micros) { return under_vfs(vfs)->xSleep(under_vfs(vfs), micros); }
int vfs_current_time(sqlite3_vfs* vfs, double* out) { return under_vfs(vfs)->xCurrentTime(under_vfs(vfs), out); }
int vfs_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return under_vfs(vfs)->xGetLastError(under_vfs(vfs), size, out);
}
int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return under_vfs(vfs)->xCurrentTimeInt64(under_vfs(vfs), out);
}
int vfs_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return under_vfs(vfs)->xSetSystemCall(under_vfs(vfs), name, call);
}
sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs* vfs, const char* name) {
  return under_vfs(vfs)->xGetSystemCall(under_vfs(vfs), name);
}
const char* vfs_next_system_call(sqlite3_vfs* vfs, const char* name) {
  return under_vfs(vfs)->xNextSystemCall(under_vfs(vfs), name);
}

}  // namespace

// The layer's files are the LogFile prefix plus the underlying file, hence the summed szOsFile.
// iVersion is capped at 3 because only fields up to version 3 are filled.
int register_joined_log_writes(sqlite3_vfs* under, const char* name) {
  if (under == nullptr || name == nullptr) return SQLITE_MISUSE;
  // Registered for the life of the process: SQLite keeps the pointers.
  auto* vfs = new sqlite3_vfs{};
  // The name is copied and neither copy is freed after success, since SQLite keeps zName and the
  // struct pointer.
  auto* kept_name = new std::string(name);
  vfs->iVersion = under->iVersion < 3 ? under->iVersion : 3;
  vfs->szOsFile = static_cast<int>(kUnderOffset) + under->szOsFile;
  vfs->mxPathname = under->mxPathname;
  vfs->zName = kept_name->c_str();
  vfs->pAppData = under;
  vfs->xOpen = vfs_open;
  vfs->xDelete = vfs_delete;
  vfs->xAccess = vfs_access;
  vfs->xFullPathname = vfs_full_pathname;
  // Optional entry points are set only when the underlying layer has them. A null entry keeps
  // SQLite treating them as absent instead of forwarding into a null call.
  vfs->xDlOpen = under->xDlOpen ? vfs_dl_open : nullptr;
  vfs->xDlError = under->xDlError ? vfs_dl_error : nullptr;
  vfs->xDlSym = under->xDlSym ? vfs_dl_sym : nullptr;
  vfs->xDlClose = under->xDlClose ? vfs_dl_close : nullptr;
  vfs->xRandomness = vfs_randomness;
  vfs->xSleep = vfs_sleep;
  vfs->xCurrentTime = vfs_current_time;
  vfs->xGetLastError = under->xGetLastError ? vfs_get_last_error : nullptr;
  if (vfs->iVersion >= 2) vfs->xCurrentTimeInt64 = under->xCurrentTimeInt64 ? vfs_current_time_int64 : nullptr;
  if (vfs->iVersion >= 3) {
    vfs->xSetSystemCall = under->xSetSystemCall ? vfs_set_system_call : nullptr;
    vfs->xGetSystemCall = under->xGetSystemCall ? vfs_get_system_call : nullptr;
    vfs->xNextSystemCall = under->xNextSystemCall ? vfs_next_system_call : nullptr;
  }
  const int rc = sqlite3_vfs_register(vfs, 0);
  // Only a failed registration frees the allocations, because SQLite holds no pointers to them
  // then.
  if (rc != SQLITE_OK) {
    delete kept_name;
    delete vfs;
  }
  return rc;
}

const char* joined_log_writes_vfs() {
  // The lambda runs once per process under C++ static-initialisation rules, and its result is
  // cached, including a null after a failed registration. sqlite3_vfs_find(nullptr) gives the
  // current default layer to wrap. The layer is registered with makeDflt 0, so the default is left
  // unchanged.
  static const char* const name = []() -> const char* {
    constexpr const char* kName = "quillary-joined-log";
    if (sqlite3_vfs_find(kName) != nullptr) return kName;
    return register_joined_log_writes(sqlite3_vfs_find(nullptr), kName) == SQLITE_OK ? kName : nullptr;
  }();
  return name;
}

}  // namespace quillary
