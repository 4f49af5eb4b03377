// A stand-in program for the relaunch tests: writes its arguments, one a line, to the file named
// by RELAUNCH_PROBE_OUT (through a temporary name, so the file appears whole), then exits.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("RELAUNCH_PROBE_OUT");
  if (out == nullptr) return 2;
  const std::string temp = std::string(out) + ".part";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return 3;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 4;
}
