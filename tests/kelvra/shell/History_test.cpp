/*
 * Replays short scripts of view steps against a History and checks what stepping back and forward
 * returns and which entries and current position remain. Slices go by one-letter names: slice()
 * turns a name into m/z and rt windows and nameOf() turns windows back into the name, so the two
 * must be changed together. The later tests cover what the scripts can't express: stored copies,
 * comparison by window, and calling the slot through Qt's meta-object system.
 */
#include "History.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Slices named by a letter: A is m/z 100, B 101 and so on; "A'" has A's m/z
// window with another rt window.
mzSlice slice(const std::string& name)
{
    const float mz = 100.0f + static_cast<float>(name[0] - 'A');
    const bool zoomed = name.size() > 1;
    return mzSlice(mz, mz + 0.01f, zoomed ? 2.0f : 0.0f, zoomed ? 5.0f : 30.0f);
}

std::string nameOf(const mzSlice& s)
{
    if (s.mzmax == 0)
        return "-";
    // Adding 0.5 before the cast rounds to the nearest letter, so a small float error can't turn a
    // slice into its predecessor: m/z 101 gives 1.5, cut to 1, which is B.
    std::string name(1, static_cast<char>('A' + static_cast<int>(s.mzmin - 100.0f + 0.5f)));
    if (s.rtmin != 0)
        name += "'";
    return name;
}

std::string entries(const History& h)
{
    std::string text;
    for (int i = 0; i < h.slices.size(); ++i) {
        if (!text.empty())
            text += ' ';
        text += nameOf(h.slices.at(i));
        if (i == h.currentIndex)
            text += '*';
    }
    return text;
}

}  // namespace

// Each step is "+X" (the view shows slice X), "<" (back) or ">" (forward);
// the expectation is what a step shows ("+" steps show nothing) and, after the
// last step, the entries with the current one starred.
TEST(History, StepsBackAndForwardAndAdds)
{
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::string shown;
        std::string entries;
    } cases[] = {
        {"back and forward stop at the ends", {"+A", "+B", "+C", "<", "<", "<", ">", ">", ">"}, "B A A B C C",
         "A B C*"},
        {"a new slice after stepping back goes after the newest",
         {"+A", "+B", "+C", "<", "<", "+D", "<"}, "B A C", "A B C* D"},
        {"redrawing the current slice adds nothing", {"+A", "+B", "+B", "+B", "<"}, "A", "A* B"},
        {"a zoom (only the rt window changes) is a new entry", {"+A", "+A'", "<"}, "A", "A* A'"},
        {"the comparison is with the current entry only", {"+A", "+B", "+C", "<", "<", "+C"}, "B A",
         "A B C C*"},
        {"stepping shows the entry the view then offers back", {"+A", "+B", "<", "+A", ">", "+B"}, "A B",
         "A B*"},
        {"the eleventh slice drops the oldest",
         {"+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H", "+I", "+J", "+K"}, "", "B C D E F G H I J K*"},
        {"back from the newest reaches 9 older entries",
         {"+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H", "+I", "+J", "+K", "<", "<", "<", "<", "<", "<", "<",
          "<", "<", "<"},
         "J I H G F E D C B B", "B* C D E F G H I J K"},
        {"an empty history shows empty slices", {"<", ">"}, "- -", ""},
    };
    for (const Case& c : cases) {
        History h;
        std::string shown;
        // In the case with D, two steps back leave the position on A, yet D goes after C and
        // becomes current, so the next step back returns C and not A.
        for (const std::string& step : c.steps) {
            std::string s;
            if (step[0] == '+')
                h.addToHistory(slice(step.substr(1)));
            else
                s = nameOf(step == "<" ? h.last() : h.next());
            if (!s.empty())
                shown += (shown.empty() ? "" : " ") + s;
        }
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(entries(h), c.entries) << c.what;
        EXPECT_LE(h.slices.size(), History::maxEntries) << c.what;
    }
}

TEST(History, KeepsItsOwnCopiesAndComparesOnlyTheWindows)
{
    History h;
    mzSlice a(100, 100.01f, 0, 30);
    a.srmId = "first";
    h.addToHistory(a);
    // The entry must not follow this change to the caller's object. The new ion count shows that a
    // field outside the windows doesn't make a slice count as different.
    a.srmId = "changed";
    a.ionCount = 5;
    h.addToHistory(a);  // same windows: nothing added
    ASSERT_EQ(h.slices.size(), 1);
    EXPECT_EQ(h.slices.at(0).srmId, "first");
}

TEST(History, TheSlotIsReachableByItsName)
{
    qRegisterMetaType<mzSlice>("mzSlice");
    History h;
    // The slot is looked up by its text name at run time, so renaming it still compiles but fails
    // here. The direct connection runs it before the call returns, so the entry can be checked at
    // once.
    ASSERT_TRUE(QMetaObject::invokeMethod(&h, "addToHistory", Qt::DirectConnection,
                                          Q_ARG(mzSlice, mzSlice(1, 2, 3, 4))));
    ASSERT_EQ(h.slices.size(), 1);
    EXPECT_EQ(h.slices.at(0).rtmax, 4);
}
