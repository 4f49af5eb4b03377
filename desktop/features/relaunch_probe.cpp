// A stand-in program for the relaunch tests: writes its arguments, one a line, to the file named
// by RELAUNCH_PROBE_OUT (through a temporary name, so the file appears whole), then exits. With
// RELAUNCH_PROBE_FDS set, it writes instead the descriptors it started with beyond the standard
// three, one a line.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::vector<std::string> open_descriptors() {
  std::vector<std::string> out;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return {"?"};
  const std::string own = std::to_string(dirfd(dir));
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == "0" || name == "1" || name == "2" || name == own) continue;
    out.push_back(name);
  }
  closedir(dir);
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("RELAUNCH_PROBE_OUT");
  if (out == nullptr) return 2;
  const std::vector<std::string> fds = open_descriptors();  // before this program opens any
  const std::string temp = std::string(out) + ".part";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return 3;
  if (std::getenv("RELAUNCH_PROBE_FDS") != nullptr) {
    for (const auto& fd : fds) std::fprintf(f, "%s\n", fd.c_str());
  } else {
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  }
  std::fclose(f);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 4;
}
