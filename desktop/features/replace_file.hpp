#pragma once
// Replacing a whole file by rename, the one way the desktop program rewrites a file (a JSON
// export, Claude Desktop's configuration, the family folder's state.json):
//
//   1. A temporary file beside the target, named ".{name}.{pid}.{n}.quillary-tmp" (or, in the
//      state-file style, ".{name}.{pid}.{n}.tmp"), where n counts the attempts of this process.
//      It is created exclusively and never through a symbolic link, with the narrower of 0600 and
//      the mode the target will have, so it is never wider than 0600 while it holds data.
//   2. The bytes are written and flushed to the storage device.
//   3. The temporary file gets the target's mode: an existing target's permission bits (links
//      followed), else the new-file mode of the options.
//   4. It is renamed over the target (a symbolic link at the target is replaced, not followed);
//      then the folder is flushed so the rename survives a power loss.
//   Any failure before the rename removes the temporary file and leaves the target as it was.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "shell/error.hpp"

namespace quillary::desktop {

enum class TempNameStyle {
  quillary_tmp,  // ".{name}.{pid}.{n}.quillary-tmp"
  plain_tmp,     // ".{name}.{pid}.{n}.tmp"
};

struct ReplaceOptions {
  TempNameStyle style = TempNameStyle::quillary_tmp;
  // Mode of a target that does not exist yet.
  mode_t new_file_mode = 0600;
  // When set, the process's file-creation mask is taken off `new_file_mode` (exports: 0666 less
  // the mask, as any newly created file).
  bool new_file_mode_less_umask = false;
  // Test hook: runs after the bytes are written and flushed, before the mode is set and the file
  // renamed; a failure it returns is handled like any other failure of the write.
  std::function<Result<void>(const std::filesystem::path& temp)> after_write;
};

// Receives the new content piece by piece (any number of calls) and writes it to the temporary
// file; a failure it returns ends the replacement.
using ContentSink = std::function<Result<void>(std::string_view piece)>;
// Produces the new content into the sink it is given.
using ContentProducer = std::function<Result<void>(const ContentSink& sink)>;

// Replaces `target` with the content `produce` writes, as described above; a large content never
// needs to be held in memory as a whole.
Result<void> replace_file_streamed(const std::filesystem::path& target, const ContentProducer& produce,
                                   const ReplaceOptions& options = {});

// Replaces `target` with `bytes` as described above. Failures: code "io" with "no file name" when
// the target names no file, else with the system's error text.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          const ReplaceOptions& options = {});

}  // namespace quillary::desktop
