#pragma once
// A day's page written straight as the dispatcher's answer: the text of day_to_json(load_day(...)),
// byte for byte, with the tasks written from their rows instead of being made first. Fails as
// load_day fails.
#include <string>
#include <string_view>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

Result<std::string> load_day_text(Store& store, std::string_view date);

}  // namespace quillary
