#pragma once

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

#include "mzSample.h"

// Called once per finished spectrum with (spectrum count modulo 100, 110), so
// that a progress bar keeps moving and never reaches its end while a file is read.
using MzDataProgress = std::function<void(int step, int total)>;

// Reads an mzData document token by token (never the whole document in
// memory) into a new sample holding its scans, in ascending retention time.
// Only the scans are filled; naming the sample is the caller's business.
// Null on failure (the file cannot be opened, malformed or truncated XML, no
// spectrum), with the file name and the reason in *error when given.
std::unique_ptr<mzSample> loadMzData(const QString& filename, QString* error = nullptr,
                                     const MzDataProgress& progress = {});
// The same on an open device; name stands for it in messages.
std::unique_ptr<mzSample> loadMzData(QIODevice& device, const QString& name, QString* error = nullptr,
                                     const MzDataProgress& progress = {});
