// trovix: batch peak detection over the sample files named on the command line.
#include <iostream>
#include <unistd.h>

#include "BatchDriver.h"

int main(int argc, char** argv) {
    // Every message of the run belongs on the error stream; some readers of
    // the core print summaries on the standard output, so send that there too.
    std::cout.flush();
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return runTrovix(argc, argv);
}
