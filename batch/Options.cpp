/*
 * Matches command-line words against a table of text entries, one option per call, and prints the
 * usage line from the same table. A caller repeats next() on a word iterator until it gives 0; the
 * leading dashes pick the short or the long reader, and a reader whose lookup fails may try the
 * other one once. The unread tail of a word is held in clusterRest_ between calls, so a word must
 * be finished before another iterator is used. Values handed out point into the caller's words.
 */
#include "Options.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const char kArgKinds[] = "|?:*+";

// One entry string taken apart (views into the table's text).
struct OptionEntry {
    bool hidden = false;
    char optChar = 0;
    bool hasShort = false;
    char kind = 0;                  // 0 when the entry gives none
    const char* text = nullptr;     // entry after a leading '-'
    const char* rest = nullptr;     // from the third character: long name and value text
    std::size_t longLen = 0;        // length of the long name (0: no long form)
    const char* valueText = "<value>";

    // '|' or no kind makes a flag; '?' and ':' take an optional or a required value, and '*' and
    // '+' are their list forms.
    bool takesValue() const { return kind != 0 && kind != '|'; }
    bool optionalValue() const { return kind == '?' || kind == '*'; }
    bool requiredValue() const { return kind == ':' || kind == '+'; }
    // Changes the usage text alone: next() still hands back one value per call.
    bool listValue() const { return kind == '*' || kind == '+'; }
};

// Splits by position: "b?minGoodGroupCount <int>" gives letter b, kind ?, a long name of 17
// characters and the value text <int>.
OptionEntry readEntry(const char* entry) {
    OptionEntry v;
    if (*entry == '-') {
        v.hidden = true;
        ++entry;
    }
    v.text = entry;
    v.optChar = entry[0];
    unsigned char uc = static_cast<unsigned char>(v.optChar);
    v.hasShort = v.optChar != 0 && v.optChar != ' ' && std::isprint(uc);
    // Must come before the kind lookup: strchr would match the terminating null as a kind, and
    // reading from the third character would run past the text.
    if (entry[0] == 0 || entry[1] == 0) {
        v.rest = entry[0] ? entry + 1 : entry;
        return v;
    }
    if (std::strchr(kArgKinds, entry[1])) v.kind = entry[1];
    v.rest = entry + 2;
    const char* p = v.rest;
    while (*p && *p != ' ') ++p;
    v.longLen = static_cast<std::size_t>(p - v.rest);
    while (*p == ' ') ++p;
    if (*p) v.valueText = p;
    return v;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

// ---------------------------------------------------------------- iterators

OptIter::~OptIter() = default;

const char* OptIter::take() {
    const char* w = current();
    advance();
    return w;
}

OptIterRwd::~OptIterRwd() = default;

// A null word ends the list just as the count does, and advance() passes neither, so index_ stays
// at the end once there.
const char* OptArgvIter::current() {
    return index_ == count_ ? nullptr : words_[index_];
}

void OptArgvIter::advance() {
    if (index_ != count_ && words_[index_]) ++index_;
}

const char* OptArgvIter::take() {
    if (index_ == count_ || !words_[index_]) return nullptr;
    return words_[index_++];
}

void OptArgvIter::restart() { index_ = 0; }

// ---------------------------------------------------------------- Options

Options::Options(const char* programName, const char* const* table, std::ostream& errorStream)
    : table_(table), programName_(programName ? programName : ""), err_(errorStream) {
    // Still a pointer into the caller's string, which has to outlive the parser.
    if (const char* slash = std::strrchr(programName_, '/')) programName_ = slash + 1;
    validate();
}

Options::Options(const char* programName, const char* const* table)
    : Options(programName, table, std::cerr) {}

Options::~Options() = default;

void Options::validate() {
    if (!table_) return;
    for (const char* const* s = table_; *s; ++s) {
        const char* entry = *s;
        if (*entry == '-') ++entry;
        if (*entry == 0) {
            err_ << programName_ << ": empty option specifier.\n"
                 << "\tmust be at least 1 character long.\n";
            valid_ = false;
        } else if (entry[1] != 0 && !std::strchr(kArgKinds, entry[1])) {
            err_ << programName_ << ": bad option specifier \"" << *s << "\".\n"
                 << "\t2nd character must be in the set \"" << kArgKinds << "\".\n";
            valid_ = false;
        }
    }
}

// Returns the option's letter, 0 where the options end, or a code for an unknown or ambiguous one.
// A word that is no option stays in the iterator, while "--" is consumed: after "-a -- f" the
// index is 2, at f.
int Options::next(OptIter& iter, const char*& value) {
    value = nullptr;
    if (clusterRest_ && *clusterRest_) return parseShort(iter, value);
    clusterRest_ = nullptr;

    const char* w = iter.current();
    if (!w) return 0;
    if (std::strcmp(w, "--") == 0) {
        iter.advance();
        return 0;
    }
    if (w[0] != '-') return 0;
    // A lone "-" ends the options like "--"; there is no cluster to read.
    if (w[1] == 0) {
        iter.advance();
        return 0;
    }
    // Passed before it is read, so that current() in the readers is the following word, the
    // candidate value.
    iter.advance();
    if (w[1] == '-') {
        clusterRest_ = w + 2;
        return parseLong(iter, value);
    }
    clusterRest_ = w + 1;
    return parseShort(iter, value);
}

int Options::parseShort(OptIter& iter, const char*& value) {
    const char* at = clusterRest_;
    const char c = *at;
    // What follows the letter is either its attached value or, after a flag, the next letter for
    // the following call.
    clusterRest_ = at + 1;

    if (table_) {
        for (const char* const* s = table_; *s; ++s) {
            OptionEntry entry = readEntry(*s);
            if (!entry.hasShort || entry.optChar != c) continue;
            if (!entry.takesValue()) {
                value = nullptr;
                return c;
            }
            if (*clusterRest_) {
                value = clusterRest_;
                clusterRest_ = nullptr;
                return c;
            }
            const char* w = iter.current();
            // A word with a leading dash is refused as an optional value but taken as a required
            // one: with the trovix table "-p -5" gives no value and "-i -5" gives -5. A refused
            // word is read as the next option.
            if (!w || (entry.optionalValue() && w[0] == '-')) {
                value = nullptr;
                if (entry.requiredValue() && !(controlFlags_ & Quiet))
                    err_ << programName_ << ": argument required for -" << c << " option.\n";
            } else {
                value = w;
                iter.advance();
            }
            return c;
        }
    }

    // Not a short option: the rest of the cluster may be a long option name.
    if (!(controlFlags_ & NoGuessing)) {
        // Quiet leaves the message to this method, and NoGuessing keeps the two readers from
        // calling each other without end. "-Help" gets here in trovix, because letters match by
        // case and long names do not.
        const int saved = controlFlags_;
        controlFlags_ |= Quiet | NoGuessing;
        clusterRest_ = at;
        const int r = parseLong(iter, value);
        controlFlags_ = saved;
        if (r > 0) return r;
    }
    // parseLong cleared this; putting it back lets the next call go on behind the unknown letter.
    clusterRest_ = at + 1;
    if (!(controlFlags_ & Quiet))
        err_ << programName_ << ": unknown option -" << c << ".\n";
    value = at;
    return UnknownShort;
}

int Options::parseLong(OptIter& iter, const char*& value) {
    const char* text = clusterRest_;
    clusterRest_ = nullptr;

    const char* nameEnd = text;
    while (*nameEnd && *nameEnd != ':' && *nameEnd != '=') ++nameEnd;
    // The first separator splits, so "--db=a:b" gives a:b. With nothing behind it the value is an
    // empty string, not null.
    const char* attached = *nameEnd ? nameEnd + 1 : nullptr;
    const std::size_t nameLen = static_cast<std::size_t>(nameEnd - text);

    const char* found = nullptr;
    bool ambiguous = false;
    if (table_) {
        for (const char* const* s = table_; *s; ++s) {
            OptionEntry entry = readEntry(*s);
            if (entry.longLen == 0) continue;
            // Compare, ignoring case, the given name with the entry's long name
            // and value text.
            std::size_t i = 0;
            while (i < nameLen && entry.rest[i] && lower(text[i]) == lower(entry.rest[i])) ++i;
            if (i < nameLen) continue;
            // The whole long name (or the whole entry text) given: take it at
            // once, so that a long name that is a prefix of another can still
            // be chosen.
            if (entry.rest[i] == 0 || i == entry.longLen) {
                found = *s;
                ambiguous = false;
                break;
            }
            if (!found) {
                found = *s;
            } else {
                // Not final: a later entry that matches in full still clears it.
                ambiguous = true;
            }
        }
    }

    if (found && !ambiguous) {
        OptionEntry entry = readEntry(found);
        if (!entry.takesValue()) {
            if (attached && !(controlFlags_ & Quiet))
                err_ << programName_ << ": option --" << entry.rest << " does NOT take an argument.\n";
            value = attached;
            return entry.optChar;
        }
        if (attached) {
            value = attached;
            return entry.optChar;
        }
        const char* w = iter.current();
        if (!w || (entry.optionalValue() && w[0] == '-')) {
            value = nullptr;
            if (entry.requiredValue() && !(controlFlags_ & Quiet))
                err_ << programName_ << ": argument required for --"
                     << std::string(entry.rest, entry.longLen) << " option.\n";
        } else {
            value = w;
            iter.advance();
        }
        return entry.optChar;
    }

    // Not a long option: the text may be a cluster of short options.
    if (!ambiguous && !(controlFlags_ & NoGuessing) && *text) {
        // "--q5" fits no long name and becomes q with value 5. An ambiguous name such as "--p" is
        // reported instead of being read as a letter.
        const int saved = controlFlags_;
        controlFlags_ |= Quiet | NoGuessing;
        clusterRest_ = text;
        const int r = parseShort(iter, value);
        controlFlags_ = saved;
        if (r > 0) return r;
        // Drops the tail that parseShort left, so one message covers the whole word.
        clusterRest_ = nullptr;
    }
    if (!(controlFlags_ & Quiet))
        err_ << programName_ << ": " << (ambiguous ? "ambiguous" : "unknown") << " option --" << text
             << ".\n";
    value = text;
    return ambiguous ? Ambiguous : UnknownLong;
}

void Options::usage(std::ostream& out, const char* positional) const {
    if (!table_ || !*table_) return;
    const std::size_t nameLen = std::strlen(programName_);
    out << "usage: " << programName_;
    std::size_t column = nameLen + 7;
    const std::size_t indent = nameLen + 8;
    bool firstItem = true;

    // Puts an item, never split, on this line or a new one. For trovix column starts at 13; items
    // of 29 and 32 characters bring it to 43 and 76, and the next of 28 would reach 105, so it
    // opens a line and column becomes 42.
    auto emit = [&](const std::string& item) {
        column += item.size() + 1;
        if (column > (firstItem ? 78u : 79u)) {
            out << '\n' << std::string(indent, ' ');
            column = item.size() + indent;
        } else {
            out << ' ';
        }
        out << item;
        firstItem = false;
    };

    for (const char* const* s = table_; *s; ++s) {
        OptionEntry entry = readEntry(*s);
        // A hidden entry is still accepted by next(); it is just not listed.
        if (entry.hidden) continue;
        std::string item = "[";
        if (entry.hasShort) {
            item += '-';
            item += entry.optChar;
        }
        if (entry.hasShort && entry.longLen) item += '|';
        if (entry.longLen) {
            item += "--";
            item.append(entry.rest, entry.longLen);
        }
        if (entry.takesValue()) {
            item += ' ';
            if (entry.optionalValue()) item += '[';
            item += entry.valueText;
            if (entry.listValue()) item += " ...";
            if (entry.optionalValue()) item += ']';
        }
        item += ']';
        emit(item);
    }
    if (positional && *positional) emit(positional);
    out << '\n';
}
