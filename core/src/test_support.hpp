#pragma once
// Helpers every store test uses: a settable clock value, an in-memory planner, and short ways to
// run SQL and read one count.
#include <gtest/gtest.h>

#include <string>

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
