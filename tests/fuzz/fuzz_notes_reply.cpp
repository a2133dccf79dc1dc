// The notes service's list reply from arbitrary bytes: whatever the parser
// keeps must be complete notes, and a reply it reads without fault must read
// the same a second time.
#include <QByteArray>

#include <cstdlib>

#include "NotesReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const NotesReply first = parseNotesReply(body);
    for (const auto& note : first.notes)
        if (!note)
            std::abort();
    const NotesReply second = parseNotesReply(body);
    if (second.notes.size() != first.notes.size() || second.error != first.error)
        std::abort();
    return 0;
}
