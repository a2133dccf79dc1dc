// The workbench's project reader on arbitrary bytes. Whatever samples and
// description it keeps must be written back as a project that reads again
// to the same entries.
#include <QBuffer>
#include <QXmlStreamWriter>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ProjectFile.h"
#include "mzSample.h"

// Reads a project, rebuilds samples from its entries, writes them out and reads the result again.
// The first reading may be incomplete, but the second must be complete and match in sample count,
// names in order, and description.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    input.open(QIODevice::ReadOnly);
    const ProjectContents first = readProjectXML(input);

    // Owns the samples until the function returns; the parallel vector holds the raw pointers the
    // writer takes.
    std::vector<std::unique_ptr<mzSample>> owned;
    std::vector<mzSample*> samples;
    for (const ProjectSample& entry : first.samples) {
        owned.push_back(std::make_unique<mzSample>());
        mzSample* s = owned.back().get();
        s->sampleName = entry.name.toStdString();
        s->setName = entry.setName.toStdString();
        // Text that is not a number becomes 0.
        s->sampleOrder = entry.sampleOrder.toInt();
        s->isSelected = entry.isSelected.toInt() != 0;
        for (int c = 0; c < 4; ++c) s->color[c] = entry.color[c];
        samples.push_back(s);
    }

    QBuffer output;
    output.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer before its buffer is closed and reopened for reading.
        QXmlStreamWriter xml(&output);
        xml.setAutoFormatting(true);
        writeProjectXML(xml, samples, first.description, {});
        if (xml.hasError()) std::abort();
    }
    output.close();
    output.open(QIODevice::ReadOnly);
    const ProjectContents again = readProjectXML(output);
    if (!again.complete || again.samples.size() != first.samples.size()) std::abort();
    // Compares with the name after its conversion to std::string, the form that was written.
    for (std::size_t i = 0; i < first.samples.size(); ++i)
        if (again.samples[i].name != QString::fromStdString(samples[i]->sampleName)) std::abort();
    if (again.description != first.description) std::abort();
    return 0;
}
