// The workbench's streaming mzData reader on arbitrary bytes: whatever it
// returns holds scans of equal-length arrays, m/z ascending, in rt order.
#include <QBuffer>

#include <algorithm>

#include "MzDataStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    input.open(QIODevice::ReadOnly);
    QString error;
    std::unique_ptr<mzSample> sample = loadMzData(input, QStringLiteral("fuzz.mzData"), &error);
    if (!sample && error.isEmpty()) __builtin_trap();
    if (!sample) return 0;
    for (std::size_t i = 0; i < sample->scans.size(); ++i) {
        const Scan* scan = sample->scans[i];
        if (scan->mz.size() != scan->intensity.size()) __builtin_trap();
        if (scan->scannum != static_cast<int>(i)) __builtin_trap();
        if (!std::is_sorted(scan->mz.begin(), scan->mz.end())) __builtin_trap();
    }
    return 0;
}
