/*
 * Tests the hooks by setting and clearing their environment variables inside one test, because
 * each hook reads the process environment on every call.
 */
#include "features/test_hooks.hpp"

#include "features/test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;

TEST(TestHooks, DownloadOptionsAndPluginsFromTheEnvironment) {
  ::unsetenv("QUILLARY_TEST_CA_FILE");
  ::unsetenv("QUILLARY_TEST_CONNECT_TO");
  ::unsetenv("QUILLARY_TEST_PLUGINS");
  // With all three variables unset, the options keep their defaults and the plugins result is a
  // success holding no object.
  EXPECT_FALSE(https_options_from_test_env().ca_file);
  EXPECT_TRUE(https_options_from_test_env().connect_to.empty());
  EXPECT_FALSE(plugins_from_test_env()->has_value());

  ::setenv("QUILLARY_TEST_CA_FILE", "/tmp/ca.pem", 1);
  ::setenv("QUILLARY_TEST_CONNECT_TO", "a.test:443:127.0.0.1:4000,,b.test:443:127.0.0.1:4001", 1);
  auto o = https_options_from_test_env();
  EXPECT_EQ(o.ca_file, fs::path("/tmp/ca.pem"));
  // The empty item between the two commas is dropped, which leaves exactly two mappings.
  EXPECT_EQ(o.connect_to, (std::vector<std::string>{"a.test:443:127.0.0.1:4000", "b.test:443:127.0.0.1:4001"}));

  ScratchDir dir;
  spit(dir / "plugins.json", R"({"family":{"supportUrl":"https://vorn.example/"}})");
  ::setenv("QUILLARY_TEST_PLUGINS", (dir / "plugins.json").c_str(), 1);
  auto p = plugins_from_test_env();
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((**p)["family"]["supportUrl"], "https://vorn.example/");
  // An array parses as JSON but is not an object, so the message ends after the file name with no
  // parser reason.
  spit(dir / "plugins.json", "[]");
  auto bad = plugins_from_test_env();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, (dir / "plugins.json").string() + " holds no JSON object");
  ::unsetenv("QUILLARY_TEST_CA_FILE");
  ::unsetenv("QUILLARY_TEST_CONNECT_TO");
  ::unsetenv("QUILLARY_TEST_PLUGINS");
}

}  // namespace
}  // namespace quillary::desktop
