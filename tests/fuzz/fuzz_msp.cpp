// The NIST spectral library reader on arbitrary bytes: every compound it adds
// has a name and parallel fragment lists of non-negative values.
#include <QBuffer>

#include "Compound.h"
#include "Database.h"
#include "NistLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    input.open(QIODevice::ReadOnly);
    Database db;
    const int count = loadNISTLibrary(input, "fuzz", db);
    if (count < 0 || db.compoundsDB.size() > static_cast<std::size_t>(count)) __builtin_trap();
    for (const Compound* c : db.compoundsDB) {
        if (c->name.empty() || c->db != "fuzz") __builtin_trap();
        if (c->fragmentMzs.size() != c->fragmentIntensities.size()) __builtin_trap();
        for (std::size_t i = 0; i < c->fragmentMzs.size(); ++i)
            if (!(c->fragmentMzs[i] >= 0) || !(c->fragmentIntensities[i] >= 0)) __builtin_trap();
    }
    return 0;
}
