#pragma once

// Sample files written by our own writers into a test's temporary folder,
// and a wait for the loader threads' results to reach the GUI thread.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include "FileDispatch.h"
#include "GuiTest.h"
#include "MzXmlWriter.h"
#include "SyntheticRun.h"

namespace jobstest {

// Writes a short MS1-only run of the given polarity as an mzXML file
inline QString writeSampleFile(const QTemporaryDir& dir, const QString& name, int polarity = 1,
                               std::uint32_t seed = 1)
{
    SyntheticRunOptions options;
    options.rtEnd = 1.0;
    options.ms2Every = 0;
    options.polarity = polarity;
    options.seed = seed;
    const QString path = dir.filePath(name);
    if (!MzXmlWriter().write(generateSyntheticRun(options), orbel::corePath(path)))
        return QString();
    return path;
}

using guitest::processEventsUntil;

}  // namespace jobstest
