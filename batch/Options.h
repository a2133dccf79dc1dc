#pragma once

#include <ostream>

// A small command-line parser driven by a table of option description
// strings.  Each entry is "<char><kind><longname> <value text>": the first
// character is the short option (a blank or non-printable character means
// none), the second the argument kind ('|' none, '?' optional, ':' required,
// '*' optional list, '+' required list; the string may also end after the
// first character), then the long name up to the first blank, then the text
// shown for the value in the usage line.  An entry that begins with '-' is
// hidden from the usage line.  The table ends with a null pointer.

// Iterator over the words of a command line
class OptIter {
public:
    virtual ~OptIter();
    // Current word, or null at the end
    virtual const char* current() = 0;
    // Move to the next word
    virtual void advance() = 0;
    // Return the current word and move past it
    virtual const char* take();
};

// Word iterator that can go back to its first word
class OptIterRwd : public OptIter {
public:
    ~OptIterRwd() override;
    const char* current() override = 0;
    void advance() override = 0;
    const char* take() override = 0;
    // Go back to the first word
    virtual void restart() = 0;
};

// Word iterator over an argument vector
class OptArgvIter : public OptIterRwd {
public:
    OptArgvIter(int count, const char* const* words) : count_(count), words_(words) {}
    const char* current() override;
    void advance() override;
    const char* take() override;
    void restart() override;
    // Position of the first word not consumed yet
    int index() const { return index_; }

private:
    int count_;
    const char* const* words_;
    int index_ = 0;
};

class Options {
public:
    // Result codes of next() for bad options
    enum { UnknownShort = -1, UnknownLong = -2, Ambiguous = -3 };

    // Parser over a null-terminated option table; writes its diagnostics to
    // errorStream. A malformed table is reported and makes isValid() false.
    Options(const char* programName, const char* const* table, std::ostream& errorStream);
    Options(const char* programName, const char* const* table);
    virtual ~Options();

    // False when the option table held a malformed entry (the caller exits with 127)
    bool isValid() const { return valid_; }
    // Program name used in messages: the given name after its last '/'
    const char* programName() const { return programName_; }

    // Next option: its character (value set to its value or null), 0 at the
    // end of the options, or a negative code with value at the offending text
    int next(OptIter& iter, const char*& value);

    // Write the usage line, with the positional text after the options
    void usage(std::ostream& out, const char* positional) const;

private:
    enum { Quiet = 1, NoGuessing = 2 };

    int parseShort(OptIter& iter, const char*& value);
    int parseLong(OptIter& iter, const char*& value);
    void validate();

    int controlFlags_ = 0;
    const char* const* table_;
    const char* clusterRest_ = nullptr;
    const char* programName_;
    std::ostream& err_;
    bool valid_ = true;
};
