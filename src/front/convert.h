// The conversion of INF text already in memory: the core that the file run, the tests, the
// fuzzer and the benchmark all call.
#pragma once

#include <string_view>

#include "map/text_sink.h"

namespace drvlist {

struct ConversionSinks {
  TextSink& map;
  TextSink& out;  // verbose progress
  TextSink& err;  // malformed string entries
};

// Converts INF text (after byte-order handling: prepare_inf_text), applying the DOS text rules
// as it reads. `inf_path` is only named in messages.
void convert_text(std::string_view text, std::string_view inf_path, bool verbose,
                  ConversionSinks sinks);

}  // namespace drvlist
