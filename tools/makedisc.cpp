// quenda-makedisc: writes a CUE/BIN audio disc image (and optionally a cdrdao .toc for the same
// .bin). Without options it writes the demo disc. See MakeDisc.h.

#include "tools/MakeDisc.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(quenda::makedisc::Usage, stdout);
    return 0;
  }
  std::string error;
  const int status = quenda::makedisc::WriteDisc({argv + 1, argv + argc}, error);
  if (status != 0)
    std::fprintf(stderr, "quenda-makedisc: %s\n%s", error.c_str(), status == 2 ? quenda::makedisc::Usage : "");
  return status;
}
