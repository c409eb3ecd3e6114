// The conversion of INF text already in memory: the core that the file run, the tests, the
// fuzzer and the benchmark all call.
//
// One pass over the text (inf/line_scan.h) hands out each content line once, and what the
// line begins with says what it is:
//  1. "[": a section header, which is also read as a string entry (its key may be wanted);
//  2. "%" or '"', with a description and "PCI\VEN" (map/device_line.h): a device line, whose
//     keys are wanted at once; one that begins with '"' is also read as a string entry;
//  3. any other line that begins with "%": nothing, since a key never holds "%";
//  4. anything else: a string entry (inf/string_entry.h), recorded under its key.
// Headers and device lines are kept by address; once the pass is over, they are read again
// in file order, and only they, to write the map.
#pragma once

#include <string_view>
#include <vector>

#include "map/old_map.h"
#include "map/text_sink.h"

namespace drvlist {

struct ConversionSinks {
  TextSink& map;
  TextSink& out;  // verbose progress
  TextSink& err;  // malformed string entries
};

// Converts INF text (after byte-order handling: prepare_inf_text), applying the DOS text rules
// as it reads. `inf_path` is only named in messages. With an `old_map` (update mode) the
// drivers its user wrote are carried over (map/update_plan.h). With `kept` (one INF file of a
// driver pack) the entries of old_map with a card in this map are marked there, and the
// drivers kept for no card are left to the caller to tell, once for the whole pack.
void convert_text(std::string_view text, std::string_view inf_path, bool verbose,
                  ConversionSinks sinks, const OldMap* old_map = nullptr,
                  std::vector<bool>* kept = nullptr);

}  // namespace drvlist
