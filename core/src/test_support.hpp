#pragma once
// Helpers every store test uses: a settable clock value, an in-memory planner, a temporary folder,
// and short ways to run SQL and read one count.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "quillary/dates.hpp"
#include "quillary/store.hpp"

namespace quillary::testing {

inline LocalDateTime clock_at(int y, unsigned mo, unsigned d, unsigned h = 9, unsigned mi = 0,
                              unsigned s = 0) {
  return LocalDateTime{y, mo, d, h, mi, s};
}

inline Store memory_planner(LocalDateTime t = clock_at(2026, 3, 10)) {
  auto s = open_memory_store(t);
  if (!s) ADD_FAILURE() << format_core_error(s.error());
  return std::move(*s);
}

// A fresh folder under the system's temporary folder (its name starts with `prefix`), removed at
// the end of the test.
struct TempDir {
  std::filesystem::path dir;
  explicit TempDir(const std::string& prefix = "quillary-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline void exec_sql(Store& s, const std::string& sql) {
  auto r = s.exec(sql);
  ASSERT_TRUE(r) << format_core_error(r.error()) << "\n" << sql;
}

inline int64_t count_rows(Store& s, const std::string& sql) {
  auto st = s.prepare(sql);
  if (!st) {
    ADD_FAILURE() << format_core_error(st.error());
    return -1;
  }
  auto row = st->step();
  if (!row || !*row) return -1;
  auto v = st->column_int(0);
  return v ? *v : -1;
}

}  // namespace quillary::testing
