/*
 * Passes the command line to run_program, whose result becomes the exit status.
 */
#include "front/program.h"

int main(int argc, char** argv) {
  return drvlist::run_program(argc, argv);
}
