#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include <pugixml.hpp>

// The writer the report shares with the workbench's peaks file, and its text forms
#include "PeaksXml.h"

struct BatchRun;
class PeakGroup;
class mzSample;

// The XML peaks report of a slice pass: root "Trovix", a "samples" list and,
// when the pass kept groups, a "PeakGroups" list with every group, its peaks
// and its child groups.

// Write the report of the current pass as <outputdir>/<setName>.mzPeaks,
// creating the folders; merges overlapping groups first when the pass asks
// for it. Nothing is written while writeReportFlag is off. False (with a
// message) when the report could not be written.
bool writeReport(BatchRun& run, const std::string& setName);

// Build the document and save it over path (through a temporary file).
// False (with a message on err) when it could not be saved.
// A long group list is built and saved piece by piece, on that many threads
// when threads > 1; the text is the same.
bool writePeaksXML(const std::filesystem::path& path, const std::vector<mzSample*>& samples,
                   const std::vector<PeakGroup>& groups, std::ostream& err, unsigned threads = 1);

// The whole document as text, exactly as writePeaksXML saves it
std::string peaksXMLText(const std::vector<mzSample*>& samples, const std::vector<PeakGroup>& groups,
                         unsigned threads = 1);

// Append the samples element under parent
void writeSamplesXML(pugi::xml_node parent, const std::vector<mzSample*>& samples);

// Append one PeakGroup element with its peaks and child groups under parent;
// nothing for a null group
void writePeakGroupXML(pugi::xml_node parent, const PeakGroup* group);
