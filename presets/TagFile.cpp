// The tag file format: value texts, elements, the safe save and the reading
// rule (see TagFile.h).

#include "presets/TagFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "files/OutputFile.h"

namespace tag_file {

namespace {

constexpr int kSignificantDigits = 6;
// The decimal expansion the six digits are rounded from.
constexpr int kExpansionDigits = 17;
// Fixed notation for decimal exponents from kMinFixedExponent up to below
// kSignificantDigits.
constexpr int kMinFixedExponent = -4;
constexpr int kExponentDigits = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsNameChar(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Drops trailing zeros after a decimal point, and the point when nothing
// remains after it.
void TrimFraction(std::string* s) {
    if (s->find('.') == std::string::npos) return;
    while (s->back() == '0') s->pop_back();
    if (s->back() == '.') s->pop_back();
}

// The largest double that rounds to a finite float: halfway between FLT_MAX
// and 2^128 rounds to even, which is 2^128 (infinity).
constexpr double kFloatOverflowThreshold = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103

float ToFloatRoundedToNearest(double d) {
    const double magnitude = std::fabs(d);
    if (magnitude >= kFloatOverflowThreshold) {
        return std::signbit(d) ? -std::numeric_limits<float>::infinity()
                               : std::numeric_limits<float>::infinity();
    }
    if (magnitude > std::numeric_limits<float>::max()) {
        return std::signbit(d) ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    }
    return static_cast<float>(d);
}

}  // namespace

// ------------------------------------------------------------------ writing

std::string FormatValueText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";

    std::string out;
    if (std::signbit(value)) out += '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        out += '0';
        return out;
    }

    // d.dddddddddddddddde[+-]XXX: the 17-digit expansion, correctly rounded.
    char expansion[48];
    const auto r = std::to_chars(expansion, expansion + sizeof expansion, magnitude,
                                 std::chars_format::scientific, kExpansionDigits - 1);
    const char* e = expansion;
    while (e < r.ptr && *e != 'e') ++e;
    int exponent = 0;
    const char* exponentText = e + 1;
    if (exponentText < r.ptr && *exponentText == '+') ++exponentText;
    std::from_chars(exponentText, r.ptr, exponent);

    // The first seven digits; the seventh rounds the sixth, half up.
    int digits[kSignificantDigits + 1];
    for (int i = 0, pos = 0; i <= kSignificantDigits; ++pos) {
        if (IsDigit(expansion[pos])) digits[i++] = expansion[pos] - '0';
    }
    if (digits[kSignificantDigits] >= 5) {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == 9) digits[i--] = 0;
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = 1;  // 9.99999x rounds to 10.0000
            ++exponent;
        }
    }

    if (exponent >= kMinFixedExponent && exponent < kSignificantDigits) {
        std::string fixed;
        if (exponent < 0) {
            fixed = "0.";
            fixed.append(static_cast<size_t>(-exponent - 1), '0');
            for (int i = 0; i < kSignificantDigits; ++i) fixed += static_cast<char>('0' + digits[i]);
        } else {
            for (int i = 0; i < kSignificantDigits; ++i) {
                if (i == exponent + 1) fixed += '.';
                fixed += static_cast<char>('0' + digits[i]);
            }
        }
        TrimFraction(&fixed);
        return out + fixed;
    }

    std::string mantissa(1, static_cast<char>('0' + digits[0]));
    mantissa += '.';
    for (int i = 1; i < kSignificantDigits; ++i) mantissa += static_cast<char>('0' + digits[i]);
    TrimFraction(&mantissa);
    out += mantissa;
    out += exponent < 0 ? "e-" : "e+";
    char exponentDigits[8];
    const auto er = std::to_chars(exponentDigits, exponentDigits + sizeof exponentDigits, std::abs(exponent));
    const size_t written = static_cast<size_t>(er.ptr - exponentDigits);
    if (written < kExponentDigits) out.append(kExponentDigits - written, '0');
    out.append(exponentDigits, written);
    return out;
}

void AppendElement(std::string* text, std::string_view name, double value) {
    *text += '<';
    *text += name;
    *text += '>';
    *text += FormatValueText(value);
    *text += "</";
    *text += name;
    *text += '>';
}

WriteResult WriteFileAtomically(const std::string& path, std::string_view contents) {
    if (path.empty() || path.find('\0') != std::string::npos) return WriteResult::kNoPath;
    return file_output::WriteWholeFile(path, contents, file_output::Existing::kReplace)
               ? WriteResult::kWritten
               : WriteResult::kNotWritten;
}

// ------------------------------------------------------------------ reading

std::string_view TagLineOf(std::string_view text) {
    // The line end an editor saves after the line is no line of its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const size_t lastLineFeed = text.rfind('\n');
    return lastLineFeed == std::string_view::npos ? text : text.substr(lastLineFeed + 1);
}

namespace {

// kMaxFileBytes in words.
constexpr const char* kTooLarge = "larger than 1 MiB";
static_assert(kMaxFileBytes == size_t{1} << 20);

}  // namespace

std::optional<std::string> ReadRegularFile(const std::string& path, std::string* why) {
    const auto fail = [why](std::string reason) -> std::optional<std::string> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    const auto notAFile = [](const struct stat& info) {
        return S_ISDIR(info.st_mode) ? std::string(std::strerror(EISDIR)) : std::string("not a regular file");
    };
    if (path.empty() || path.find('\0') != std::string::npos) return fail(std::strerror(ENOENT));
    // Look before opening: a device or a pipe is never opened at all. The
    // descriptor is checked again, as the name may change in between, and the
    // open never blocks (a pipe without a writer would).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail(notAFile(info));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(std::strerror(errno));
    std::string reason;
    std::optional<std::string> contents;
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = notAFile(info);
    } else if (static_cast<size_t>(info.st_size) > kMaxFileBytes) {
        reason = kTooLarge;
    } else {
        std::string text;
        // One byte more than allowed: a file that grew past the limit shows it.
        text.resize(kMaxFileBytes + 1);
        size_t used = 0;
        while (used < text.size()) {
            const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) reason = std::strerror(errno);
            if (n <= 0) break;
            used += static_cast<size_t>(n);
        }
        if (reason.empty() && used > kMaxFileBytes) reason = kTooLarge;
        if (reason.empty()) {
            text.resize(used);
            contents = std::move(text);
        }
    }
    ::close(fd);
    if (!contents) return fail(std::move(reason));
    return contents;
}

bool IsMissingFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::optional<std::string> ReadTagLine(const std::string& path) {
    const auto text = ReadRegularFile(path);
    if (!text) return std::nullopt;
    return std::string(TagLineOf(*text));
}

std::optional<std::string_view> FindTagValue(std::string_view line, std::string_view tag) {
    std::string open;
    open.append("<").append(tag).append(">");
    std::string close;
    close.append("</").append(tag).append(">");
    const size_t openPos = line.find(open);
    const size_t closePos = line.find(close);
    if (openPos == std::string_view::npos || closePos == std::string_view::npos) return std::nullopt;
    const size_t valueStart = openPos + open.size();
    if (closePos > openPos) return line.substr(valueStart, closePos - valueStart);
    return line.substr(valueStart);
}

TagList::TagList(std::vector<std::string> names) : mNames(std::move(names)) {
    mPositions.reserve(mNames.size());
    for (size_t i = 0; i < mNames.size(); ++i) mPositions.emplace(mNames[i], static_cast<int>(i));
}

int TagList::Find(std::string_view name) const {
    const auto it = mPositions.find(name);
    return it == mPositions.end() ? -1 : it->second;
}

std::vector<std::optional<std::string_view>> FindTagValues(std::string_view line, const TagList& tags) {
    // Every occurrence of "<name>" or "</name>" starts at a '<' whose
    // following run of name characters is exactly `name` and ends at '>', so
    // one pass over the '<'s finds the first occurrence of every literal.
    constexpr size_t kNone = std::string_view::npos;
    struct Found {
        size_t open = kNone;  // position of '<' of the first open literal
        size_t valueStart = kNone;
        size_t close = kNone;  // position of '<' of the first close literal
    };
    std::vector<Found> found(tags.Size());
    size_t p = line.find('<');
    while (p != kNone) {
        size_t q = p + 1;
        const bool isClose = q < line.size() && line[q] == '/';
        if (isClose) ++q;
        size_t r = q;
        while (r < line.size() && IsNameChar(line[r])) ++r;
        if (r > q && r < line.size() && line[r] == '>') {
            const int position = tags.Find(line.substr(q, r - q));
            if (position >= 0) {
                Found& f = found[static_cast<size_t>(position)];
                if (isClose && f.close == kNone) f.close = p;
                if (!isClose && f.open == kNone) {
                    f.open = p;
                    f.valueStart = r + 1;
                }
            }
        }
        p = line.find('<', r > p + 1 ? r : p + 1);
    }

    std::vector<std::optional<std::string_view>> values(tags.Size());
    for (size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        if (f.open == kNone || f.close == kNone) continue;
        values[i] =
            f.close > f.open ? line.substr(f.valueStart, f.close - f.valueStart) : line.substr(f.valueStart);
    }
    return values;
}

std::optional<float> ParseValueText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t numberStart = i;
    int digitCount = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            ++digitCount;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digitCount == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        size_t k = j;
        while (k < text.size() && IsDigit(text[k])) ++k;
        if (k > j) i = k;  // an exponent needs a digit; else the number ends before the 'e'
    }

    double magnitude = 0.0;
    const char* first = text.data() + numberStart;
    const char* last = text.data() + i;
    const auto r = std::from_chars(first, last, magnitude, std::chars_format::general);
    // Out of range: too large for a double, or not zero but zero as a double.
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return ToFloatRoundedToNearest(negative ? -magnitude : magnitude);
}

}  // namespace tag_file
