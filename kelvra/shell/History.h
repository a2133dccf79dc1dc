#pragma once

#include "mzSlice.h"

#include <QList>
#include <QObject>

// The m/z slices the chromatogram view has shown, oldest first, with the
// position the user stands on: stepping back and forward walks this list.
// Two slices are the same entry when their m/z and rt windows are equal.
class History : public QObject {
    Q_OBJECT
public:
    // At most this many entries; an addition beyond drops the oldest
    static constexpr int maxEntries = 10;

    // Empty history standing at position 0
    explicit History(QObject* parent = nullptr);

    QList<mzSlice> slices;  // the remembered slices, oldest first (own copies)
    int currentIndex = 0;   // position of the current entry

    // Steps forward when possible; the current entry, an empty slice when none
    mzSlice next();
    // Steps back when possible; the current entry, an empty slice when none
    mzSlice last();
    // True before the first slice was added
    bool isEmpty() const { return slices.isEmpty(); }

public slots:
    // Appends the slice and stands on it, unless it equals the current entry
    void addToHistory(const mzSlice& slice);
};
