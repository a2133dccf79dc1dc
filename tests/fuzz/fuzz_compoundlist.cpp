// The workbench's compound database reading a compound list of arbitrary bytes.
#include <QCoreApplication>

#include "Database.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_compoundlist";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const std::string path = writeFuzzFile(data, size, ".csv");
    DB.loadCompoundCSVFile(path);
    DB.deleteAll();
    return 0;
}
