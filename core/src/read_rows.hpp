#pragma once
// Small row readers shared by the store reads: a column of texts, or of text pairs, from one
// cached statement. Every row is read before the statement goes back to the cache.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillary/store.hpp"

namespace quillary::detail {

// The first column of every row of `sql` (no parameters, or one text parameter when `param` is
// given), each a TEXT value.
inline Result<std::vector<std::string>> read_text_column(Store& store, std::string_view sql) {
  auto st = store.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  std::vector<std::string> out;
  while (true) {
    auto more = st->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto text = st->column_text(0);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

// The first two columns of every row of `sql`, with `param` bound to ?1 as text.
inline Result<std::vector<std::pair<std::string, std::string>>> read_text_pairs(
    Store& store, std::string_view sql, std::string_view param) {
  auto st = store.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_text(1, param); !b) return std::unexpected(std::move(b.error()));
  std::vector<std::pair<std::string, std::string>> out;
  while (true) {
    auto more = st->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto a = st->column_text(0);
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = st->column_text(1);
    if (!b) return std::unexpected(std::move(b.error()));
    out.emplace_back(std::move(*a), std::move(*b));
  }
  return out;
}

}  // namespace quillary::detail
