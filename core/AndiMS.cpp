#include "AndiMS.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

#include "AndiMSLibrary.h"

namespace {

// The netCDF library keeps global state without locks: every call of the
// process goes through this mutex.
std::mutex& netcdfMutex() {
    static std::mutex m;
    return m;
}

// The library's functions, from the first file opened: every other call
// takes a file id that an open gave, so the library is loaded by then
std::atomic<const NetCdfFunctions*>& openedWith() {
    static std::atomic<const NetCdfFunctions*> functions{nullptr};
    return functions;
}
const NetCdfFunctions& nc() { return *openedWith().load(std::memory_order_acquire); }
bool libraryLoaded() { return openedWith().load(std::memory_order_acquire) != nullptr; }

// Attribute texts of real files are short; a longer one is a damaged header.
constexpr std::size_t kMaxAttributeLength = 1 << 20;

// Text attribute (global when varid is NC_GLOBAL), without trailing NULs and blanks
bool textAttribute(int ncid, int varid, const char* name, std::string& out) {
    nc_type type;
    std::size_t length = 0;
    if (nc().nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR || type != NC_CHAR) return false;
    if (length > kMaxAttributeLength) return false;
    std::string text(length, '\0');
    if (length > 0 && nc().nc_get_att_text(ncid, varid, name, &text[0]) != NC_NOERR) return false;
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    out = std::move(text);
    return true;
}

// First value of a numeric attribute
bool numberAttribute(int ncid, int varid, const char* name, double& out) {
    nc_type type;
    std::size_t length = 0;
    if (nc().nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR) return false;
    if (type == NC_CHAR || type == NC_STRING || length == 0 || length > kMaxAttributeLength) return false;
    std::vector<double> values(length);
    if (nc().nc_get_att_double(ncid, varid, name, values.data()) != NC_NOERR) return false;
    out = values[0];
    return true;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Length of a dimension; false when the file has no such dimension
bool dimensionLength(int ncid, const char* name, long& out) {
    int dimid;
    std::size_t length = 0;
    if (nc().nc_inq_dimid(ncid, name, &dimid) != NC_NOERR) return false;
    if (nc().nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR) return false;
    out = static_cast<long>(length);
    return true;
}

// Storage code of a numeric point variable; 0 for types outside the standard's four
int formatOf(nc_type type) {
    switch (type) {
        case NC_SHORT: return ANDI_FORMAT_SHORT;
        case NC_INT: return ANDI_FORMAT_LONG;
        case NC_FLOAT: return ANDI_FORMAT_FLOAT;
        case NC_DOUBLE: return ANDI_FORMAT_DOUBLE;
        default: return 0;
    }
}

bool isNumeric(nc_type type) { return type != NC_CHAR && type != NC_STRING && type >= NC_BYTE && type <= NC_UINT64; }

// A one-dimensional per-scan variable of scanCount values, read in full.
// Absent: false, values untouched. Present but unreadable: error set.
// It must run over scan_number, the dimension held to the file's size.
template <typename T, typename Getter>
bool perScanVariable(int ncid, const char* name, long scanCount, std::vector<T>& values, Getter get,
                     std::string& error) {
    int varid, scanDim;
    if (nc().nc_inq_varid(ncid, name, &varid) != NC_NOERR) return false;
    if (nc().nc_inq_dimid(ncid, "scan_number", &scanDim) != NC_NOERR) {
        error = "no scan_number dimension";
        return false;
    }
    int ndims = 0;
    nc_type type;
    if (nc().nc_inq_var(ncid, varid, nullptr, &type, &ndims, nullptr, nullptr) != NC_NOERR || ndims != 1 ||
        !isNumeric(type)) {
        error = std::string(name) + " is not a numeric per-scan variable";
        return false;
    }
    int dimid = -1;
    std::size_t length = 0;
    if (nc().nc_inq_vardimid(ncid, varid, &dimid) != NC_NOERR || dimid != scanDim ||
        nc().nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR || length != static_cast<std::size_t>(scanCount)) {
        error = std::string(name) + " does not have one value per scan";
        return false;
    }
    values.assign(static_cast<std::size_t>(scanCount), T());
    if (scanCount == 0) return true;
    const std::size_t start = 0, count = static_cast<std::size_t>(scanCount);
    if (get(ncid, varid, &start, &count, values.data()) != NC_NOERR) {
        error = std::string("cannot read ") + name;
        values.clear();
        return false;
    }
    return true;
}

// Size in bytes of the file behind an open id; 0 when it cannot be told
std::uint64_t fileBytes(int ncid) {
    std::size_t length = 0;
    if (nc().nc_inq_path(ncid, &length, nullptr) != NC_NOERR) return 0;
    std::string path(length + 1, '\0');
    if (nc().nc_inq_path(ncid, &length, &path[0]) != NC_NOERR) return 0;
    path.resize(length);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Bytes that the values of every variable over a dimension take in the file,
// at the dimension's length as libnetcdf reports it (saturating at limit + 1)
std::uint64_t bytesOverDimension(int ncid, int dimid, std::uint64_t limit) {
    int nvars = 0;
    if (nc().nc_inq_nvars(ncid, &nvars) != NC_NOERR) return limit + 1;
    std::uint64_t total = 0;
    for (int v = 0; v < nvars; ++v) {
        int ndims = 0;
        nc_type type;
        if (nc().nc_inq_var(ncid, v, nullptr, &type, &ndims, nullptr, nullptr) != NC_NOERR || ndims <= 0 ||
            ndims > NC_MAX_VAR_DIMS)
            continue;
        std::vector<int> dims(static_cast<std::size_t>(ndims));
        if (nc().nc_inq_vardimid(ncid, v, dims.data()) != NC_NOERR) return limit + 1;
        if (std::find(dims.begin(), dims.end(), dimid) == dims.end()) continue;
        std::size_t width = 0;
        if (nc().nc_inq_type(ncid, type, nullptr, &width) != NC_NOERR || width == 0) return limit + 1;
        std::uint64_t bytes = width;
        for (int d : dims) {
            std::size_t length = 0;
            if (nc().nc_inq_dimlen(ncid, d, &length) != NC_NOERR) return limit + 1;
            if (length != 0 && bytes > limit / length) return limit + 1;
            bytes *= length;
        }
        if (bytes > limit - total) return limit + 1;
        total += bytes;
    }
    return total;
}

// A dimension whose length sizes buffers must be one that the file can hold:
// every variable over it stores its values in the file, so their bytes
// together cannot exceed the file's size. What libnetcdf reports is checked,
// whatever the header walk before nc_open concluded.
bool dimensionHeldByFile(int ncid, const char* name, const char* unit, std::string& error) {
    int dimid;
    std::size_t length = 0;
    if (nc().nc_inq_dimid(ncid, name, &dimid) != NC_NOERR || nc().nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR) return true;
    if (length == 0) return true;
    const std::uint64_t size = fileBytes(ncid);
    if (size == 0) {
        error = "cannot read the file's size";
        return false;
    }
    if (bytesOverDimension(ncid, dimid, size) <= size) return true;
    error = std::string(name) + " of " + std::to_string(length) + " " + unit + " is more than the file's " +
            std::to_string(size) + " bytes can hold (damaged header)";
    return false;
}

// Variable id and storage code of a point array over point_number. The array
// must run over that dimension: its length bounds the buffers of every scan,
// and only a dimension that a variable uses is held to the file's size.
bool pointVariable(int ncid, const char* name, long pointCount, int& varid, int& format, std::string& error) {
    if (nc().nc_inq_varid(ncid, name, &varid) != NC_NOERR) {
        error = std::string("no ") + name + " variable (not an ANDI/MS file)";
        return false;
    }
    nc_type type;
    int ndims = 0;
    if (nc().nc_inq_var(ncid, varid, nullptr, &type, &ndims, nullptr, nullptr) != NC_NOERR || ndims != 1 ||
        !isNumeric(type)) {
        error = std::string(name) + " is not a numeric point array";
        return false;
    }
    int dimid;
    std::size_t length = 0;
    if (nc().nc_inq_vardimid(ncid, varid, &dimid) != NC_NOERR || nc().nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR ||
        length != static_cast<std::size_t>(pointCount)) {
        error = std::string(name) + " does not hold point_number values";
        return false;
    }
    format = formatOf(type);
    return true;
}

// libnetcdf trusts the counts of a classic header: a damaged name length,
// attribute size or list count makes nc_open allocate gigabytes before it
// notices that the file is short. The header is walked here first and every
// count and length is checked against the bytes left in the file; the data of
// every variable must lie inside the file, so no later read is sized by a
// dimension the file does not hold. Only the classic formats (CDF-1, the
// 64-bit offset CDF-2 and the 64-bit data CDF-5) are ANDI/MS files.
class ClassicHeader {
public:
    explicit ClassicHeader(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}

    bool check(std::string& why) {
        unsigned char magic[4];
        if (!bytes(magic, 4)) return fail(why, "shorter than a netCDF header");
        if (std::memcmp(magic, "\x89HDF", 4) == 0) return fail(why, "a netCDF-4/HDF5 file, not an ANDI/MS file");
        if (std::memcmp(magic, "CDF", 3) != 0 || (magic[3] != 1 && magic[3] != 2 && magic[3] != 5))
            return fail(why, "not a classic netCDF file");
        version_ = magic[3];
        // The record count is taken as it stands, all ones included: libnetcdf
        // reports that as the length of the record dimension, so it must be
        // held to the file's size like any other length.
        std::uint64_t numrecs = 0;
        if (!count(numrecs)) return fail(why, "truncated header");

        // Dimensions: name and length
        std::uint64_t n = 0;
        if (!list(0x0A, 8, n, why)) return false;
        dims_.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t length = 0;
            if (!name(why)) return false;
            if (!count(length)) return fail(why, "truncated dimension list");
            dims_.push_back(length);
        }
        if (!attributes(why)) return false;

        // Variables: name, dimension ids, attributes, type, size, data offset
        if (!list(0x0B, 16, n, why)) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t ndims = 0;
            Variable variable;
            if (!name(why, &variable.name)) return false;
            if (!count(ndims)) return fail(why, "truncated variable list");
            if (ndims > remaining() / idSize()) return fail(why, "variable dimension count beyond the file's size");
            std::uint64_t elements = 1;
            bool record = false;
            for (std::uint64_t d = 0; d < ndims; ++d) {
                std::uint64_t id = 0;
                if (!(version_ == 5 ? u64(id) : u32(id))) return fail(why, "truncated variable list");
                if (id >= dims_.size()) return fail(why, "variable over an undefined dimension");
                // The first dimension of a record variable has length 0 in the header
                std::uint64_t length = dims_[static_cast<std::size_t>(id)];
                if (d == 0 && length == 0) {
                    record = true;
                    continue;  // counted below, record by record
                }
                if (length != 0 && elements > size_ / length) elements = size_ + 1;
                else elements *= length;
            }
            if (!attributes(why)) return false;
            std::uint64_t type = 0, vsize = 0, begin = 0;
            if (!u32(type) || !count(vsize) || !(version_ == 1 ? u32(begin) : u64(begin)))
                return fail(why, "truncated variable list");
            const std::uint64_t width = typeWidth(type);
            if (width == 0) return fail(why, "variable of an unknown type");
            // Bytes the variable's values take (one record's worth for a record variable)
            const std::uint64_t bytes = elements > size_ / width ? size_ + 1 : elements * width;
            if (record)
                records_.push_back({begin, bytes});  // without records it may begin beyond the end
            else if (begin > size_ || bytes > size_ - begin)
                return fail(why, kDataBeyondEnd);
            variable.type = type;
            variable.dimensions = ndims;
            variable.record = record;
            variable.begin = begin;
            variable.bytes = bytes;
            variables_.push_back(std::move(variable));
        }
        return recordsFit(numrecs, why);
    }

    // A variable of the checked header: its data lie inside the file (one
    // record's worth for a record variable)
    struct Variable {
        std::string name;
        std::uint64_t type = 0;        // external type code of the format
        std::uint64_t dimensions = 0;
        bool record = false;
        std::uint64_t begin = 0;       // offset of its data
        std::uint64_t bytes = 0;
    };
    const Variable* variable(const char* wanted) const {
        for (const Variable& v : variables_)
            if (v.name == wanted) return &v;
        return nullptr;
    }

private:
    static constexpr const char* kDataBeyondEnd = "variable data beyond the end of the file (truncated or damaged)";

    // Record variables interleave: record r of each lies at its begin plus r
    // times the record size, which is at least the sum of one record of every
    // record variable. The last record of each must end inside the file.
    bool recordsFit(std::uint64_t numrecs, std::string& why) const {
        if (records_.empty() || numrecs == 0) return true;
        std::uint64_t recordSize = 0;
        for (const Record& r : records_) {
            if (r.bytes > size_ - recordSize) return fail(why, kDataBeyondEnd);
            recordSize += r.bytes;
        }
        const std::uint64_t before = numrecs - 1;  // records before the last one
        if (recordSize != 0 && before > size_ / recordSize) return fail(why, kDataBeyondEnd);
        const std::uint64_t span = before * recordSize;
        for (const Record& r : records_) {
            if (r.begin > size_ || span > size_ - r.begin || r.bytes > size_ - r.begin - span)
                return fail(why, kDataBeyondEnd);
        }
        return true;
    }

    static bool fail(std::string& why, const char* text) {
        why = text;
        return false;
    }
    std::uint64_t remaining() const { return size_ - pos_; }
    std::uint64_t idSize() const { return version_ == 5 ? 8 : 4; }
    bool bytes(unsigned char* out, std::uint64_t n) {
        if (n > remaining() || std::fread(out, 1, static_cast<std::size_t>(n), file_) != n) return false;
        pos_ += n;
        return true;
    }
    bool skip(std::uint64_t n) {
        if (n > remaining() || std::fseek(file_, static_cast<long>(pos_ + n), SEEK_SET) != 0) return false;
        pos_ += n;
        return true;
    }
    bool u32(std::uint64_t& v) {
        unsigned char b[4];
        if (!bytes(b, 4)) return false;
        v = (std::uint64_t(b[0]) << 24) | (std::uint64_t(b[1]) << 16) | (std::uint64_t(b[2]) << 8) | b[3];
        return true;
    }
    bool u64(std::uint64_t& v) {
        std::uint64_t hi = 0, lo = 0;
        if (!u32(hi) || !u32(lo)) return false;
        v = (hi << 32) | lo;
        return true;
    }
    // Counts and lengths are 32-bit, 64-bit in CDF-5
    bool count(std::uint64_t& v) { return version_ == 5 ? u64(v) : u32(v); }
    static std::uint64_t typeWidth(std::uint64_t type) {
        switch (type) {
            case 1: case 2: case 7: return 1;   // byte, char, ubyte
            case 3: case 8: return 2;           // short, ushort
            case 4: case 5: case 9: return 4;   // int, float, uint
            case 6: case 10: case 11: return 8; // double, int64, uint64
            default: return 0;
        }
    }
    // A list starts with its tag and element count, or with two zeros when absent;
    // each element takes at least minBytes
    bool list(std::uint64_t tag, std::uint64_t minBytes, std::uint64_t& n, std::string& why) {
        std::uint64_t t = 0;
        if (!u32(t) || !count(n)) return fail(why, "truncated header");
        if (t == 0 && n == 0) return true;
        if (t != tag) return fail(why, "damaged header (unexpected list tag)");
        if (n > remaining() / minBytes) return fail(why, "header list count beyond the file's size");
        return true;
    }
    // Name: length, then the bytes padded to a multiple of four; kept in
    // *out when given
    bool name(std::string& why, std::string* out = nullptr) {
        std::uint64_t length = 0;
        if (!count(length)) return fail(why, "truncated header");
        const std::uint64_t padded = (length + 3) / 4 * 4;
        if (length > remaining() || padded > remaining()) return fail(why, "name length beyond the file's size");
        if (!out) {
            if (!skip(padded)) return fail(why, "name length beyond the file's size");
            return true;
        }
        out->assign(static_cast<std::size_t>(padded), '\0');
        if (padded > 0 && !bytes(reinterpret_cast<unsigned char*>(&(*out)[0]), padded))
            return fail(why, "name length beyond the file's size");
        out->resize(static_cast<std::size_t>(length));
        return true;
    }
    bool attributes(std::string& why) {
        std::uint64_t n = 0;
        if (!list(0x0C, 12, n, why)) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t type = 0, values = 0;
            if (!name(why)) return false;
            if (!u32(type) || !count(values)) return fail(why, "truncated attribute list");
            const std::uint64_t width = typeWidth(type);
            if (width == 0) return fail(why, "attribute of an unknown type");
            if (values > remaining() / width || !skip((values * width + 3) / 4 * 4))
                return fail(why, "attribute size beyond the file's size");
        }
        return true;
    }

    std::FILE* file_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
    int version_ = 1;
    std::vector<std::uint64_t> dims_;
    struct Record {
        std::uint64_t begin;  // offset of its first record
        std::uint64_t bytes;  // bytes of one record of it
    };
    std::vector<Record> records_;
    std::vector<Variable> variables_;
};

// Checks the classic header of the file; why says what is wrong
bool classicHeaderFits(const char* filename, std::string& why) {
    std::error_code ec;
    if (std::filesystem::exists(filename, ec) && !std::filesystem::is_regular_file(filename, ec)) {
        why = "not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(filename, "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (!ok) why = "cannot read the file's size";
    else ok = ClassicHeader(file, static_cast<std::uint64_t>(size)).check(why);
    std::fclose(file);
    return ok;
}

// External types of the classic formats that the point arrays may have
constexpr std::uint64_t kClassicShort = 3, kClassicInt = 4, kClassicFloat = 5, kClassicDouble = 6;

std::uint64_t classicWidth(std::uint64_t type) {
    switch (type) {
        case kClassicShort: return 2;
        case kClassicInt: case kClassicFloat: return 4;
        case kClassicDouble: return 8;
        default: return 0;
    }
}

}  // namespace

struct AndiPointArrays {
    int fd = -1;
    std::uint64_t massBegin = 0, intensityBegin = 0;
    std::uint64_t massType = 0, intensityType = 0;
    AndiPointArrays() = default;
    AndiPointArrays(const AndiPointArrays&) = delete;
    AndiPointArrays& operator=(const AndiPointArrays&) = delete;
    ~AndiPointArrays() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// The point arrays of a classic file as the checked header places them, when
// they are plain (not record) arrays of point_number values of one of the
// standard's four types; null otherwise, and the library reads them
std::shared_ptr<const AndiPointArrays> directPointArrays(const std::string& path, long pointCount) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    std::shared_ptr<AndiPointArrays> arrays;
    std::string why;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    ClassicHeader header(file, static_cast<std::uint64_t>(size < 0 ? 0 : size));
    if (ok && header.check(why)) {
        const ClassicHeader::Variable* mass = header.variable("mass_values");
        const ClassicHeader::Variable* intensity = header.variable("intensity_values");
        auto plain = [pointCount](const ClassicHeader::Variable* v) {
            const std::uint64_t width = v ? classicWidth(v->type) : 0;
            return width != 0 && !v->record && v->dimensions == 1 &&
                   v->bytes == static_cast<std::uint64_t>(pointCount) * width;
        };
        if (pointCount >= 0 && plain(mass) && plain(intensity)) {
            arrays = std::make_shared<AndiPointArrays>();
            arrays->massBegin = mass->begin;
            arrays->massType = mass->type;
            arrays->intensityBegin = intensity->begin;
            arrays->intensityType = intensity->type;
            arrays->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (arrays->fd < 0) arrays.reset();
        }
    }
    std::fclose(file);
    return arrays;
}

// Values [first, first + count) of a big-endian array of the given type at
// offset begin, as doubles (the conversion the library makes)
bool readDirect(int fd, std::uint64_t begin, std::uint64_t type, std::size_t first, std::size_t count,
                std::vector<unsigned char>& bytes, double* out) {
    const std::uint64_t width = classicWidth(type);
    if (width == 0) return false;
    bytes.resize(count * width);
    std::uint64_t offset = begin + first * width;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    const unsigned char* b = bytes.data();
    switch (type) {
        case kClassicShort:
            for (std::size_t k = 0; k < count; ++k, b += 2)
                out[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>((b[0] << 8) | b[1]));
            break;
        case kClassicInt:
        case kClassicFloat:
            for (std::size_t k = 0; k < count; ++k, b += 4) {
                const std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                                        (std::uint32_t(b[2]) << 8) | b[3];
                if (type == kClassicInt) {
                    out[k] = static_cast<std::int32_t>(v);
                } else {
                    float f;
                    std::memcpy(&f, &v, sizeof f);
                    out[k] = f;
                }
            }
            break;
        default:
            for (std::size_t k = 0; k < count; ++k, b += 8) {
                std::uint64_t v = 0;
                for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
                std::memcpy(&out[k], &v, sizeof v);
            }
            break;
    }
    return true;
}

}  // namespace

int ms_open_read(const char* filename, std::string* error) {
    if (!filename) return -1;
    std::string why;
    if (!classicHeaderFits(filename, why)) {
        if (error) *error = why;
        return -1;
    }
    // The library is loaded at the first file that needs it
    const NetCdfFunctions* functions = currentNetCdfLibrary().functions(&why);
    if (!functions) {
        if (error) *error = why;
        return -1;
    }
    std::lock_guard<std::mutex> lock(netcdfMutex());
    openedWith().store(functions, std::memory_order_release);
    int ncid = -1;
    const int status = nc().nc_open(filename, NC_NOWRITE, &ncid);
    if (status != NC_NOERR) {
        if (error) *error = nc().nc_strerror(status);
        return -1;
    }
    return ncid;
}

int ms_close(int fileId) {
    if (!libraryLoaded()) return -1;
    std::lock_guard<std::mutex> lock(netcdfMutex());
    return nc().nc_close(fileId) == NC_NOERR ? 0 : -1;
}

void ms_init_global(int mode, AndiAdminData& admin, AndiSampleData& sample, AndiTestData& test,
                    AndiRawGlobal& raw) {
    if (mode == 0) {
        admin = AndiAdminData();
        sample = AndiSampleData();
        test = AndiTestData();
        raw = AndiRawGlobal();
        return;
    }
    std::string().swap(admin.experimentTitle);
    std::string().swap(sample.sampleState);
    std::string().swap(raw.comments);
    std::vector<long>().swap(raw.scanIndex);
    std::vector<double>().swap(raw.acquisitionTime);
    std::vector<long>().swap(raw.actualScanNumber);
    std::vector<long>().swap(raw.storedPointCount);
    std::vector<long>().swap(raw.flagCount);
    raw.directPoints.reset();
}

namespace {

int readGlobalLocked(int fileId, AndiAdminData& admin, AndiSampleData& sample, AndiTestData& test,
                     AndiRawGlobal& raw, std::string* errorOut) {
    std::lock_guard<std::mutex> lock(netcdfMutex());
    std::string error;
    auto fail = [&](const std::string& why) {
        if (errorOut) *errorOut = why;
        return -1;
    };
    const int g = NC_GLOBAL;

    // Administrative and test attributes (text enumerations of the standard)
    std::string text;
    if (textAttribute(fileId, g, "experiment_type", text)) {
        if (startsWithNoCase(text, "Centroid")) admin.experimentType = ANDI_EXPERIMENT_CENTROID;
        else if (startsWithNoCase(text, "Continuum")) admin.experimentType = ANDI_EXPERIMENT_CONTINUUM;
        else if (startsWithNoCase(text, "Library")) admin.experimentType = ANDI_EXPERIMENT_LIBRARY;
    }
    textAttribute(fileId, g, "experiment_title", admin.experimentTitle);
    long components = 0;
    if (dimensionLength(fileId, "instrument_number", components)) admin.instrumentComponents = components;
    textAttribute(fileId, g, "sample_state", sample.sampleState);
    if (textAttribute(fileId, g, "test_ionization_polarity", text)) {
        if (startsWithNoCase(text, "Positive")) test.ionizationPolarity = ANDI_POLARITY_POSITIVE;
        else if (startsWithNoCase(text, "Negative")) test.ionizationPolarity = ANDI_POLARITY_NEGATIVE;
        else test.ionizationPolarity = 0;
    }
    if (textAttribute(fileId, g, "test_scan_function", text)) {
        if (startsWithNoCase(text, "Selected Ion")) test.scanFunction = ANDI_SCAN_SELECTED_ION;
        else if (startsWithNoCase(text, "Other")) test.scanFunction = ANDI_SCAN_OTHER;
        else test.scanFunction = ANDI_SCAN_MASS;
    }

    // Sizes: an MS file has scans and points
    if (!dimensionLength(fileId, "scan_number", raw.scanCount))
        return fail("no scan_number dimension (not an ANDI/MS file)");
    if (!dimensionLength(fileId, "point_number", raw.pointCount))
        return fail("no point_number dimension (not an ANDI/MS file)");
    if (!pointVariable(fileId, "mass_values", raw.pointCount, raw.massVar, raw.massFormat, error)) return fail(error);
    if (!pointVariable(fileId, "intensity_values", raw.pointCount, raw.intensityVar, raw.intensityFormat, error))
        return fail(error);
    // The two counts size every buffer of the reader
    if (!dimensionHeldByFile(fileId, "point_number", "points", error) ||
        !dimensionHeldByFile(fileId, "scan_number", "scans", error))
        return fail(error);

    // Scale factors and offset (ANDI_MISSING when absent)
    numberAttribute(fileId, raw.massVar, "scale_factor", raw.massFactor);
    numberAttribute(fileId, raw.intensityVar, "scale_factor", raw.intensityFactor);
    numberAttribute(fileId, raw.intensityVar, "add_offset", raw.intensityOffset);
    int timeVar;
    if (nc().nc_inq_varid(fileId, "time_values", &timeVar) == NC_NOERR)
        numberAttribute(fileId, timeVar, "scale_factor", raw.timeFactor);

    numberAttribute(fileId, g, "global_mass_min", raw.massMin);
    numberAttribute(fileId, g, "global_mass_max", raw.massMax);
    numberAttribute(fileId, g, "global_time_min", raw.timeMin);
    numberAttribute(fileId, g, "global_time_max", raw.timeMax);
    numberAttribute(fileId, g, "global_intensity_min", raw.intensityMin);
    numberAttribute(fileId, g, "global_intensity_max", raw.intensityMax);
    numberAttribute(fileId, g, "actual_run_time_length", raw.actualRunTime);
    textAttribute(fileId, g, "raw_data_comments", raw.comments);

    // Per-scan arrays: scan_index and the acquisition times are required
    if (!perScanVariable(fileId, "scan_index", raw.scanCount, raw.scanIndex, nc().nc_get_vara_long, error))
        return fail(error.empty() ? "no scan_index variable" : error);
    if (!perScanVariable(fileId, "scan_acquisition_time", raw.scanCount, raw.acquisitionTime, nc().nc_get_vara_double,
                         error))
        return fail(error.empty() ? "no scan_acquisition_time variable" : error);
    error.clear();
    if (!perScanVariable(fileId, "actual_scan_number", raw.scanCount, raw.actualScanNumber, nc().nc_get_vara_long,
                         error)) {
        if (!error.empty()) return fail(error);
        raw.actualScanNumber.resize(static_cast<std::size_t>(raw.scanCount));
        for (long i = 0; i < raw.scanCount; ++i) raw.actualScanNumber[static_cast<std::size_t>(i)] = i;
    }
    if (!perScanVariable(fileId, "point_count", raw.scanCount, raw.storedPointCount, nc().nc_get_vara_long, error)) {
        if (!error.empty()) return fail(error);
        raw.storedPointCount.assign(static_cast<std::size_t>(raw.scanCount), -1);
    }
    if (!perScanVariable(fileId, "flag_count", raw.scanCount, raw.flagCount, nc().nc_get_vara_long, error)) {
        if (!error.empty()) return fail(error);
        raw.flagCount.assign(static_cast<std::size_t>(raw.scanCount), 0);
    }
    return 0;
}

// Path of an open file; empty when it cannot be told
std::string openPath(int fileId) {
    std::lock_guard<std::mutex> lock(netcdfMutex());
    std::size_t length = 0;
    if (nc().nc_inq_path(fileId, &length, nullptr) != NC_NOERR) return std::string();
    std::string path(length + 1, '\0');
    if (nc().nc_inq_path(fileId, &length, &path[0]) != NC_NOERR) return std::string();
    path.resize(length);
    return path;
}

}  // namespace

int ms_read_global(int fileId, AndiAdminData& admin, AndiSampleData& sample, AndiTestData& test,
                   AndiRawGlobal& raw, std::string* errorOut) {
    if (!libraryLoaded()) {
        if (errorOut) *errorOut = "no netCDF file is open";
        return -1;
    }
    if (readGlobalLocked(fileId, admin, sample, test, raw, errorOut) != 0) return -1;
    const std::string path = openPath(fileId);
    if (!path.empty()) raw.directPoints = directPointArrays(path, raw.pointCount);
    return 0;
}

void ms_init_per_scan(int mode, AndiRawPerScan& scan) {
    if (mode == 0) {
        scan.scanNumber = 0;
        scan.actualScanNumber = 0;
        scan.acquisitionTime = 0;
        scan.pointCount = 0;
        scan.storedPointCount = -1;
        scan.flagCount = 0;
        scan.masses.clear();
        scan.intensities.clear();
        scan.error.clear();
        return;
    }
    std::vector<double>().swap(scan.masses);
    std::vector<double>().swap(scan.intensities);
    std::vector<double>().swap(scan.blockMasses);
    std::vector<double>().swap(scan.blockIntensities);
    std::vector<unsigned char>().swap(scan.blockBytes);
    scan.blockStart = 0;
    scan.blockFile = -1;
}

int ms_read_per_scan(int fileId, const AndiRawGlobal& raw, AndiRawPerScan& scan) {
    const long i = scan.scanNumber;
    if (i < 0 || i >= raw.scanCount || static_cast<std::size_t>(i) >= raw.scanIndex.size()) {
        scan.error = "scan number outside the file";
        return -1;
    }
    const std::size_t k = static_cast<std::size_t>(i);
    scan.actualScanNumber = raw.actualScanNumber[k];
    scan.acquisitionTime = raw.acquisitionTime[k];
    scan.storedPointCount = raw.storedPointCount[k];
    scan.flagCount = raw.flagCount[k];

    // The points of a scan run from its index to the next scan's (the last
    // one to the end of the arrays). point_count is not used: real files
    // leave it stale, and trusting it mixes scans and reads past the arrays.
    // Every bound is checked against the point dimension, so a damaged index
    // never sizes a buffer beyond the arrays.
    const long first = raw.scanIndex[k];
    const long end = (i + 1 < raw.scanCount) ? raw.scanIndex[k + 1] : raw.pointCount;
    if (first < 0 || first > raw.pointCount || end < first || end > raw.pointCount) {
        scan.error = "scan_index " + std::to_string(first) + ".." + std::to_string(end) +
                     " outside the " + std::to_string(raw.pointCount) + " stored points";
        return -1;
    }
    const std::size_t count = static_cast<std::size_t>(end - first);
    scan.pointCount = static_cast<long>(count);
    scan.masses.resize(count);
    scan.intensities.resize(count);
    if (count == 0) return 0;

    // Serve the scan from the read-ahead block, reading a new block when the
    // scan is not wholly inside the current one
    const long blockEnd = scan.blockStart + static_cast<long>(scan.blockMasses.size());
    if (scan.blockFile != fileId || first < scan.blockStart || end > blockEnd) {
        const long blockLength = std::min(raw.pointCount - first, std::max(AndiRawPerScan::kBlockPoints, end - first));
        const std::size_t start = static_cast<std::size_t>(first);
        const std::size_t length = static_cast<std::size_t>(blockLength);
        scan.blockMasses.resize(length);
        scan.blockIntensities.resize(length);
        bool read = false;
        if (const AndiPointArrays* direct = raw.directPoints.get()) {
            read = readDirect(direct->fd, direct->massBegin, direct->massType, start, length, scan.blockBytes,
                              scan.blockMasses.data()) &&
                   readDirect(direct->fd, direct->intensityBegin, direct->intensityType, start, length,
                              scan.blockBytes, scan.blockIntensities.data());
        } else if (libraryLoaded()) {
            std::lock_guard<std::mutex> lock(netcdfMutex());
            read = nc().nc_get_vara_double(fileId, raw.massVar, &start, &length, scan.blockMasses.data()) == NC_NOERR &&
                   nc().nc_get_vara_double(fileId, raw.intensityVar, &start, &length, scan.blockIntensities.data()) ==
                       NC_NOERR;
        }
        if (!read) {
            scan.error = "cannot read the point arrays";
            scan.blockMasses.clear();
            scan.blockIntensities.clear();
            scan.blockFile = -1;
            scan.masses.clear();
            scan.intensities.clear();
            return -1;
        }
        scan.blockStart = first;
        scan.blockFile = fileId;
    }
    const std::size_t offset = static_cast<std::size_t>(first - scan.blockStart);
    std::copy_n(scan.blockMasses.begin() + static_cast<std::ptrdiff_t>(offset), count, scan.masses.begin());
    std::copy_n(scan.blockIntensities.begin() + static_cast<std::ptrdiff_t>(offset), count, scan.intensities.begin());
    return 0;
}
