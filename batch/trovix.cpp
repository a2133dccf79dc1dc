// trovix: batch peak detection over the sample files named on the command line.
#include "BatchDriver.h"

int main(int argc, char** argv) { return runTrovix(argc, argv); }
