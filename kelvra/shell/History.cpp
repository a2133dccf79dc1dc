/*
 * Keeps a bounded list of slices and a cursor into it. Adding moves the cursor to the end, and
 * stepping stops at either end instead of wrapping.
 */
#include "History.h"

History::History(QObject* parent) : QObject(parent) {}

void History::addToHistory(const mzSlice& slice)
{
    if (slices.isEmpty()) {
        slices.append(slice);
        currentIndex = 0;
        return;
    }
    if (currentIndex >= 0 && currentIndex < slices.size() && slices.at(currentIndex) == slice)
        return;
    // Entries the user stepped back over stay; the new one goes after them.
    slices.append(slice);
    while (slices.size() > maxEntries)
        slices.removeFirst();
    // Set after the trimming, since dropping from the front shifts the positions: an eleventh
    // entry leaves ten and the cursor at 9.
    currentIndex = static_cast<int>(slices.size()) - 1;
}

mzSlice History::next()
{
    if (slices.isEmpty())
        return mzSlice();
    if (currentIndex + 1 < slices.size())
        ++currentIndex;
    return slices.at(currentIndex);
}

mzSlice History::last()
{
    if (slices.isEmpty())
        return mzSlice();
    if (currentIndex > 0)
        --currentIndex;
    return slices.at(currentIndex);
}
