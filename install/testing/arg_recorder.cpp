// A stand-in for the programs the installers start (the application manager,
// the setup program): writes its arguments, one a line, to the file that
// ARG_RECORDER_OUT names, and ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* out = std::getenv("ARG_RECORDER_OUT");
  if (!out) return 2;
  FILE* f = std::fopen(out, "w");
  if (!f) return 2;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return 0;
}
