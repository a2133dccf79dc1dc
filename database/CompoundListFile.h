#pragma once

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>
#include "Diagnostics.h"

class Compound;

// Text helpers shared by the compound-list, adduct and fragment readers.
namespace compoundfile {

// Reads the number at the start of a cell the way stream extraction in the
// "C" locale does: leading blanks are skipped and reading stops at the first
// character that cannot continue the number. A cell without a number, and a
// number that is not finite (inf, nan, overflow), read as 0.
float leadingFloat(std::string_view cell);

// Cuts one line into cells at commas. A cell that starts with a double quote
// runs to the matching closing quote, may hold commas, and "" inside it stands
// for one quote; text between the closing quote and the next comma is kept.
// An unquoted cell longer than two characters wrapped in single quotes loses
// them; nothing else is trimmed. An empty line gives one empty cell, a
// trailing comma an empty last cell. `cells` is cleared first.
void splitCells(std::string_view line, std::vector<std::string>& cells);

// The cell as a compound-list writer must write it so that splitCells reads it
// back unchanged: in double quotes (inner quotes doubled) when it holds a comma
// or a double quote, starts with a double quote or is wrapped in single quotes;
// otherwise as it is. Line breaks cannot be stored in a line-based list.
std::string quoteCell(std::string_view cell);

// Cuts text at every `delimiter`, empty fields included; no quoting.
void splitPlain(std::string_view line, char delimiter, std::vector<std::string>& fields);

// Reads one line into `line` without its line feed and without a carriage
// return before it; false at the end of the stream.
bool readLine(std::istream& in, std::string& line);

// Removes a UTF-8 byte-order mark from the start of `line`.
void stripByteOrderMark(std::string& line);

}  // namespace compoundfile

// Values of one data row of a compound list, before any rule of a loader.
struct CompoundListRow {
    float mz = 0;
    float rt = 0;
    float charge = 0;
    float precursorMz = 0;
    float productMz = 0;
    float collisionEnergy = 0;
    std::string formula;
    std::string id;
    std::string name;
    std::vector<std::string> category;
};

// Reads a comma-separated compound list row by row.
//
// Lines whose first character is '#' are comments. The first other line is the
// header: its cells, lower-cased, name the columns (a name given twice counts
// at its later position). A UTF-8 byte-order mark at the start of the file and
// carriage returns before line feeds are ignored. Recognised columns: mz, rt,
// expectedrt (replaces rt), charge, polarity ("+" 1, "-" -1, else its number;
// replaces charge), formula, id, name, compound (replaces name), precursormz,
// productmz, collisionenergy and category (labels separated by ';').
// A row shorter than the header lacks the columns past its end.
class CompoundListReader {
public:
    // Opens the file; false when it cannot be read (or is a folder).
    bool open(const std::string& path);
    // Reads the next data row into `row` (all fields reset first); false at the end.
    bool next(CompoundListRow& row);

private:
    void readHeader(const std::string& line);

    std::ifstream in_;
    std::string line_;
    std::vector<std::string> cells_;
    bool atStart_ = true;
    bool haveHeader_ = false;
    // Column positions; -1 when the header lacks the name.
    int mz_ = -1, rt_ = -1, expectedRt_ = -1, charge_ = -1, polarity_ = -1;
    int formula_ = -1, id_ = -1, name_ = -1, compound_ = -1;
    int precursorMz_ = -1, productMz_ = -1, collisionEnergy_ = -1, category_ = -1;
};

// The database name of a compound list: the file name without folders and extension.
std::string compoundListName(const std::string& path);

// Makes the compound of one row, or returns null when the row has no m/z, no
// precursor m/z and no formula. The m/z is the row's mz, else its precursor
// m/z, else the m/z of the formula at the row's charge (truncated toward zero);
// it becomes the compound's `mass`. The id is taken as it stands in the row.
// Categories are copied only when `withCategories` is set. The caller owns the result.
Compound* makeListCompound(const CompoundListRow& row, const std::string& db, bool withCategories);

// The batch program's compound-list loader: appends every compound of the list
// at `path` to `compounds` (no merging by id; ids stay as written, categories
// are not read), stable-sorts the whole vector by mass, writes
// "Loading <name> <count>" to `log` and returns the count. A file that cannot
// be opened adds nothing, writes nothing and returns 0.
int appendCompoundList(const std::string& path, std::vector<Compound*>& compounds,
                       std::ostream& log = diagnostics());
