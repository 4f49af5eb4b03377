#pragma once
// Benchmarks that hold a figure to an anchor measured beside it: a bare SQLite read of the same
// rows, or the core's own read behind a program's answer.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillary::bench {

// Steps through a prepared statement on a second connection to the same file and touches every
// column of every row, as the least any reader of those rows must do. Parameter ?1, when the
// statement has one, is the text given to run().
struct BareQuery {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  BareQuery(const std::filesystem::path& file, const char* sql) {
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) std::abort();
  }
  ~BareQuery() {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  BareQuery(const BareQuery&) = delete;
  BareQuery& operator=(const BareQuery&) = delete;
  std::size_t run(const std::string& param) {
    if (sqlite3_bind_parameter_count(stmt) > 0) {
      sqlite3_bind_text(stmt, 1, param.data(), static_cast<int>(param.size()), SQLITE_STATIC);
    }
    std::size_t rows = 0, bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
          bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c) & 1);
        } else {
          benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
      }
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(bytes);
    return rows;
  }
};

// The scan a short query needs at the least: every task title, task note and note text tested
// with instr() for the query (?1), the keys of the rows that hold it handed over.
inline constexpr const char* kBareTextScanSql =
    "SELECT id FROM tasks WHERE instr(title, ?1) > 0 OR instr(note, ?1) > 0 "
    "UNION ALL SELECT date FROM notes WHERE instr(content_md, ?1) > 0";

// Measures `measured` against its `anchor` by turns in one loop, so that both see the same
// machine: each iteration runs the one and then the other, after one untimed run of each (caches
// filled, statements prepared). Counters: the mean time of each side
// in microseconds (named by `measured_name` and `anchor_name`) and `ratio`, the measured total
// over the anchor's total.
template <class Measured, class Anchor>
void measure_ratio(benchmark::State& state, Measured measured, Anchor anchor, const char* measured_name = "core_us",
                   const char* anchor_name = "bare_us") {
  using clock = std::chrono::steady_clock;
  clock::duration measured_total{}, anchor_total{};
  measured();
  anchor();
  for (auto _ : state) {
    auto t0 = clock::now();
    measured();
    auto t1 = clock::now();
    anchor();
    auto t2 = clock::now();
    measured_total += t1 - t0;
    anchor_total += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters[measured_name] = std::chrono::duration<double, std::micro>(measured_total).count() / n;
  state.counters[anchor_name] = std::chrono::duration<double, std::micro>(anchor_total).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(measured_total).count() /
                            std::chrono::duration<double>(anchor_total).count();
}

}  // namespace quillary::bench
