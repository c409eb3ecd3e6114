// The command line: banner, switches, the two file parameters and the run.
#pragma once

#include "map/text_sink.h"

namespace drvlist {

// Runs the whole program on the command line and returns its exit status. Everything it
// prints has been written out by the time it returns.
int run_program(int argc, char** argv);

void print_usage(TextSink& out);

}  // namespace drvlist
