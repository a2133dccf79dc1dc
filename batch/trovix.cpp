// trovix: batch peak detection over the sample files named on the command line.
#include "BatchDriver.h"

// The process ends as soon as its reports are written: what the run holds
// goes back to the system with it.
int main(int argc, char** argv) { return runTrovix(argc, argv, RunEnd::LeaveToSystem); }
