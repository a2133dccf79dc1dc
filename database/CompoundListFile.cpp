/*
 * Turns the text of a comma-separated compound list into Compound objects. The reader takes lines
 * from its open stream, uses the first one that is no comment to map column names to cell
 * positions, and fills a plain row from each later data line through the cell and number helpers.
 * A separate step then decides whether a row is usable and builds the compound, which the caller
 * owns. CompoundListReader::open has to come before next and resets the per-file state, so one
 * reader can go through several files in turn.
 */
#include "CompoundListFile.h"

#include "Compound.h"
#include "mzMassCalculator.h"
#include "mzUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace compoundfile {

float leadingFloat(std::string_view cell) {
    size_t i = 0;
    while (i < cell.size() && (cell[i] == ' ' || cell[i] == '\t' || cell[i] == '\n' ||
                               cell[i] == '\v' || cell[i] == '\f' || cell[i] == '\r'))
        ++i;
    // from_chars takes a leading minus but not a plus sign
    if (i < cell.size() && cell[i] == '+') {
        ++i;
        // from_chars would accept a minus at this point, so "+-5" would read as -5; it counts as
        // no number instead.
        if (i < cell.size() && cell[i] == '-') return 0;
    }
    if (i >= cell.size()) return 0;
    float value = 0;
    auto result = std::from_chars(cell.data() + i, cell.data() + cell.size(), value,
                                  std::chars_format::general);
    // from_chars parses "inf" and "nan" without an error, hence the separate isfinite test. "1e50"
    // does not fit a float and comes back with an error code, while "12.5 min" gives 12.5 because
    // trailing text is no error.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

void splitCells(std::string_view line, std::vector<std::string>& cells) {
    cells.clear();
    const size_t n = line.size();
    size_t i = 0;
    // Each pass cuts one cell and leaves i at the comma behind it or at n. For "a""b",c the quoted
    // branch collects a, one quote and b, stops at the comma, and the next pass yields c.
    for (;;) {
        std::string cell;
        if (i < n && line[i] == '"') {
            ++i;
            for (;;) {
                size_t q = line.find('"', i);
                if (q == std::string_view::npos) {  // unterminated: the rest of the line
                    cell.append(line.substr(i));
                    i = n;
                    break;
                }
                cell.append(line.substr(i, q - i));
                i = q + 1;
                if (i < n && line[i] == '"') {  // "" stands for one quote
                    cell.push_back('"');
                    ++i;
                    continue;
                }
                break;
            }
            size_t comma = line.find(',', i);
            size_t end = comma == std::string_view::npos ? n : comma;
            cell.append(line.substr(i, end - i));
            i = end;
        } else {
            size_t comma = line.find(',', i);
            size_t end = comma == std::string_view::npos ? n : comma;
            cell.assign(line.substr(i, end - i));
            i = end;
            // The length test keeps a lone ' from counting as both ends and leaves '' as it is.
            // Commas have already been cut here, so single quotes do not protect them: 'a,b'
            // becomes the two cells 'a and b'.
            if (cell.size() > 2 && cell.front() == '\'' && cell.back() == '\'')
                cell = cell.substr(1, cell.size() - 2);
        }
        cells.push_back(std::move(cell));
        if (i >= n) break;
        ++i;  // step over the comma; a trailing comma leaves one empty cell
        if (i == n) {
            cells.emplace_back();
            break;
        }
    }
}

std::string quoteCell(std::string_view cell) {
    // Must stay the same test as in the unquoted branch of splitCells. Written bare, 'ab' would be
    // read back as ab; inside double quotes it takes the other branch, which strips no single
    // quotes.
    const bool singleQuoted = cell.size() > 2 && cell.front() == '\'' && cell.back() == '\'';
    if (!singleQuoted && cell.find_first_of(",\"") == std::string_view::npos)
        return std::string(cell);
    std::string quoted;
    quoted.reserve(cell.size() + 2);
    quoted.push_back('"');
    for (char c : cell) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// A text with k delimiters gives k + 1 fields: "a;;b" gives a, an empty field and b, and an empty
// text gives one empty field.
void splitPlain(std::string_view line, char delimiter, std::vector<std::string>& fields) {
    fields.clear();
    size_t start = 0;
    for (;;) {
        size_t d = line.find(delimiter, start);
        if (d == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return;
        }
        fields.emplace_back(line.substr(start, d - start));
        start = d + 1;
    }
}

bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // The list is opened in binary mode, so the carriage return of a CR LF line end reaches this
    // point. One is removed at most.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void stripByteOrderMark(std::string& line) {
    // The casts matter where char is signed: there the byte 0xEF is negative and would never equal
    // the int 0xEF.
    if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
        line.erase(0, 3);
}

}  // namespace compoundfile

using namespace compoundfile;

bool CompoundListReader::open(const std::string& path) {
    in_.close();
    // Closing a stream that is not open sets its fail bit, and reading to the end sets the end
    // bits; both are cleared before the next file.
    in_.clear();
    std::error_code ec;
    // Some platforms let a stream open a folder and fail only on reading. With the error code
    // overload a failed check does not throw, and the open below decides.
    if (std::filesystem::is_directory(path, ec)) return false;
    in_.open(path, std::ios::in | std::ios::binary);
    atStart_ = true;
    haveHeader_ = false;
    return in_.is_open();
}

void CompoundListReader::readHeader(const std::string& line) {
    // Positions left from an earlier file would point into the wrong columns, so each one starts
    // again at -1.
    mz_ = rt_ = expectedRt_ = charge_ = polarity_ = -1;
    formula_ = id_ = name_ = compound_ = -1;
    precursorMz_ = productMz_ = collisionEnergy_ = category_ = -1;
    splitCells(line, cells_);
    struct Column {
        const char* name;
        int* position;
    };
    const Column known[] = {
        {"mz", &mz_},
        {"rt", &rt_},
        {"expectedrt", &expectedRt_},
        {"charge", &charge_},
        {"polarity", &polarity_},
        {"formula", &formula_},
        {"id", &id_},
        {"name", &name_},
        {"compound", &compound_},
        {"precursormz", &precursorMz_},
        {"productmz", &productMz_},
        {"collisionenergy", &collisionEnergy_},
        {"category", &category_},
    };
    for (size_t i = 0; i < cells_.size(); ++i) {
        std::string& cell = cells_[i];
        // Only ASCII letters are lowered, independent of the locale. Blanks are not trimmed, so "
        // mz" matches no column.
        std::transform(cell.begin(), cell.end(), cell.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        for (const Column& column : known)
            if (cell == column.name) *column.position = static_cast<int>(i);  // later wins
    }
    haveHeader_ = true;
}

bool CompoundListReader::next(CompoundListRow& row) {
    if (!in_.is_open()) return false;
    // Runs past comments and the header until one data line fills the row; a call yields one row
    // at most.
    while (readLine(in_, line_)) {
        // The mark has to go before the '#' test and the header match, or it would hide a leading
        // comment or the first column name.
        if (atStart_) {
            stripByteOrderMark(line_);
            atStart_ = false;
        }
        if (!line_.empty() && line_[0] == '#') continue;
        if (!haveHeader_) {
            readHeader(line_);
            continue;
        }
        splitCells(line_, cells_);
        const int count = static_cast<int>(cells_.size());
        // Covers both a column the header lacks (-1) and a row that ends before the column.
        auto has = [count](int position) { return position >= 0 && position < count; };
        auto number = [&](int position) { return leadingFloat(cells_[position]); };

        // Without the reset, a short row would keep values of the row before it.
        row = CompoundListRow();
        if (has(mz_)) row.mz = number(mz_);
        if (has(rt_)) row.rt = number(rt_);
        // Runs after rt so that it replaces it; charge and polarity, and name and compound, rely
        // on the same order.
        if (has(expectedRt_)) row.rt = number(expectedRt_);
        if (has(charge_)) row.charge = number(charge_);
        if (has(polarity_)) {
            const std::string& p = cells_[polarity_];
            // leadingFloat finds no digits in a bare sign and would give 0, so the two signs are
            // matched first; "+2" still reads as 2.
            row.charge = p == "+" ? 1.0f : p == "-" ? -1.0f : leadingFloat(p);
        }
        if (has(formula_)) row.formula = std::move(cells_[formula_]);
        if (has(id_)) row.id = std::move(cells_[id_]);
        if (has(name_)) row.name = cells_[name_];
        if (has(compound_)) row.name = cells_[compound_];
        if (has(precursorMz_)) row.precursorMz = number(precursorMz_);
        if (has(productMz_)) row.productMz = number(productMz_);
        if (has(collisionEnergy_)) row.collisionEnergy = number(collisionEnergy_);
        // splitPlain would turn an empty cell into one empty label; the test leaves the list empty
        // instead.
        if (has(category_) && !cells_[category_].empty())
            splitPlain(cells_[category_], ';', row.category);
        return true;
    }
    return false;
}

std::string compoundListName(const std::string& path) { return mzUtils::cleanFilename(path); }

Compound* makeListCompound(const CompoundListRow& row, const std::string& db, bool withCategories) {
    float mz = row.mz;
    if (mz == 0) mz = row.precursorMz;
    // A row passes with a positive m/z or with a formula. When mz is still 0 below, there is
    // therefore a formula to compute it from.
    if (!(mz > 0) && row.formula.empty()) return nullptr;

    // A charge that is no number or leaves the int range is a damaged row
    if (!(row.charge > -2147483648.0f && row.charge < 2147483648.0f)) return nullptr;
    const int charge = static_cast<int>(row.charge);  // truncates toward zero
    Compound* compound = new Compound(row.id, row.name, row.formula, charge);
    compound->expectedRt = row.rt;
    // at charge 0 the m/z is the neutral mass the constructor has just computed
    if (mz == 0)
        mz = charge == 0 ? compound->mass
                         : static_cast<float>(MassCalculator::computeMass(row.formula, charge));
    compound->mass = mz;
    compound->db = db;
    compound->precursorMz = row.precursorMz;
    compound->productMz = row.productMz;
    compound->collisionEnergy = row.collisionEnergy;
    if (withCategories) compound->category = row.category;
    return compound;
}

int appendCompoundList(const std::string& path, std::vector<Compound*>& compounds,
                       std::ostream& log) {
    CompoundListReader reader;
    if (!reader.open(path)) return 0;
    const std::string db = compoundListName(path);
    CompoundListRow row;
    int count = 0;
    while (reader.next(row)) {
        if (Compound* compound = makeListCompound(row, db, false)) {
            compounds.push_back(compound);
            ++count;
        }
    }
    // Sorts the compounds that were in the vector before as well; stable sorting keeps equal
    // masses in their earlier order.
    std::stable_sort(compounds.begin(), compounds.end(),
                     [](const Compound* a, const Compound* b) { return a->mass < b->mass; });
    log << "Loading " << db << " " << count << std::endl;
    return count;
}
