// Writes a generated INF file: generate SHAPE DEVICES FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inf_shapes.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: generate SHAPE DEVICES FILE\n");
    return 2;
  }
  std::string text = drvlist::bench::generate_inf(argv[1], std::strtoul(argv[2], nullptr, 10));
  // Every known shape yields some text, even for a count of 0 (also what strtoul gives for a
  // non-number), so empty means an unknown name.
  if (text.empty()) {
    std::fprintf(stderr, "generate: unknown shape \"%s\"\n", argv[1]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  // fclose is checked too, since buffered bytes may fail to be written only then.
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "generate: cannot write \"%s\"\n", argv[3]);
    return 1;
  }
  return 0;
}
