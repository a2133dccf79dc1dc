// The batch program's compound-list loader reading arbitrary bytes.
#include <sstream>

#include "CompoundListFile.h"
#include "Compound.h"
#include "FuzzFile.h"

// Runs appendCompoundList on a temporary copy of the input, then deletes every compound it put in
// the vector, so repeated runs do not accumulate them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = writeFuzzFile(data, size, ".csv");
    std::vector<Compound*> compounds;
    std::ostringstream log;
    appendCompoundList(path, compounds, log);
    for (Compound* c : compounds) delete c;
    return 0;
}
