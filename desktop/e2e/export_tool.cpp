// The core's own exports of a planner file, for the window tests to compare the program's files
// against:
//
//   export_tool <planner> json       the JSON export file's text, as the core writes it
//   export_tool <planner> markdown   the Markdown export as JSON: [{"path", "content"}, ...]
//
// Only reads (opening brings an older file to the current schema, as every opener does).
#include <iostream>
#include <string_view>

#include <quillary/export.hpp>
#include <quillary/store.hpp>

int main(int argc, char** argv) {
  const std::string_view what = argc == 3 ? argv[2] : "";
  if (what != "json" && what != "markdown") {
    std::cerr << "usage: export_tool <planner> json|markdown\n";
    return 2;
  }
  auto store = quillary::open_store(argv[1]);
  if (!store) {
    std::cerr << "export_tool: " << quillary::format_core_error(store.error()) << "\n";
    return 1;
  }
  if (what == "json") {
    auto doc = quillary::build_export_document(*store);
    if (!doc) {
      std::cerr << "export_tool: " << quillary::format_core_error(doc.error()) << "\n";
      return 1;
    }
    std::cout << quillary::write_export_document(*doc);
    return 0;
  }
  auto files = quillary::build_markdown_export(*store);
  if (!files) {
    std::cerr << "export_tool: " << quillary::format_core_error(files.error()) << "\n";
    return 1;
  }
  std::cout << quillary::export_files_to_json(*files).dump() << "\n";
  return 0;
}
