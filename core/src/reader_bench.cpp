// Speed of the shared pieces on the hot paths: reading a change-log snapshot back, writing one,
// and quoting a text for a message.
#include <benchmark/benchmark.h>

#include <string>

#include "quillary/json.hpp"
#include "quillary/reader.hpp"
#include "quillary/text.hpp"

using namespace quillary;

namespace {

// Sixteen members in ascending name order, including nulls and a Unicode escape in note, matching
// the sixteen fields read below.
const char* kSnapshot =
    R"({"completedAt":null,"createdAt":"2026-01-01 08:00:00","createdBy":"user","deletedAt":null,)"
    R"("endTime":"10:00","id":"abcdefghijkl","note":"Bring the \u4e2d notes","scheduledDate":"2026-01-02",)"
    R"("sortOrder":3,"source":"manual","sourceRef":null,"startTime":"09:00","status":"todo",)"
    R"("title":"Buy milk","updatedAt":"2026-01-01 08:00:00","updatedBy":null})";

// Each iteration parses the text and reads it into fresh locals, so the time covers parsing,
// building the field list and storing every member.
void BM_ParseAndReadSnapshot(benchmark::State& state) {
  for (auto _ : state) {
    // The parse result is dereferenced without a check, so the text above has to parse.
    auto v = parse_stored_json(kSnapshot);
    std::string id, title, note, status, source, created, updated;
    std::optional<std::string> date, start, end, ref, completed, deleted, cby, uby;
    std::int64_t sort = 0;
    auto r = read_record(*v, RecordShape{"struct Task", UnknownMembers::skip, ArrayForm::accept},
                         {field("id", id), field("title", title), field("note", note),
                          field("status", status), field("scheduledDate", date),
                          field("startTime", start), field("endTime", end), field("source", source),
                          field("sourceRef", ref), field("sortOrder", sort),
                          field("createdAt", created), field("updatedAt", updated),
                          field("completedAt", completed), field("deletedAt", deleted),
                          field("createdBy", cby), field("updatedBy", uby)});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseAndReadSnapshot);

void BM_DumpSnapshot(benchmark::State& state) {
  // Parsed once outside the loop so that only dump_json is timed.
  auto v = parse_stored_json(kSnapshot).value();
  for (auto _ : state) benchmark::DoNotOptimize(dump_json(v));
}
BENCHMARK(BM_DumpSnapshot);

void BM_QuoteText(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "A line with \"quotes\", \u4e2d\u6587 and a tab\t.\n";
  for (auto _ : state) benchmark::DoNotOptimize(quote_text(text));
  // Reports throughput from the bytes quoted in each iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_QuoteText);

void BM_TrimAndCount(benchmark::State& state) {
  // A long ASCII run framed by multi-byte characters and spaces, so both trimming and code point
  // counting meet non-ASCII bytes.
  std::string text = "\u3000  " + std::string(4000, 'x') + "\u4e2d \u0085";
  for (auto _ : state) {
    benchmark::DoNotOptimize(trim(text));
    benchmark::DoNotOptimize(count_code_points(text));
  }
}
BENCHMARK(BM_TrimAndCount);

}  // namespace
