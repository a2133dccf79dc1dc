// The workbench's peaks-file reader on arbitrary bytes: its own .mzPeaks
// files and the batch program's reports. Whatever it keeps must be written
// back as a file that reads again.
#include <QBuffer>
#include <QXmlStreamWriter>

#include <cstdlib>

#include "Compound.h"
#include "Database.h"
#include "PeakGroup.h"
#include "PeaksFile.h"
#include "mzSample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Database db;
    static mzSample loaded[3];
    static std::vector<mzSample*> samples = [] {
        std::vector<mzSample*> list;
        const char* names[] = {"s1", "s2", "ko15.CDF"};
        for (int i = 0; i < 3; ++i) {
            loaded[i].sampleName = names[i];
            list.push_back(&loaded[i]);
        }
        auto* c = new Compound("HMDB0000122", "glucose", "C6H12O6", 0);
        c->db = "KNOWNS";
        db.addCompound(c);
        return list;
    }();

    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    input.open(QIODevice::ReadOnly);
    PeakGroupList groups;
    PeaksFileReader(groups, samples, db).read(input);

    QBuffer output;
    output.open(QIODevice::WriteOnly);
    {
        QXmlStreamWriter xml(&output);
        xml.setAutoFormatting(true);
        writePeakTableXML(xml, groups);
    }
    output.close();
    output.open(QIODevice::ReadOnly);
    PeakGroupList again;
    const PeaksFileLoad reread = PeaksFileReader(again, samples, db).read(output);
    // Only a tree deeper than a file may nest stops the second reading
    if (!reread.complete && !reread.message.contains(QLatin1String("nested deeper"))) std::abort();
    if (reread.complete && again.size() != groups.size()) std::abort();
    return 0;
}
