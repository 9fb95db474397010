#pragma once
// The tag file: the one text format of preset and scene files. One line of
// ASCII, no line end anywhere: a fixed header, then one element per stored
// parameter, "<Name>value text</Name>", back to back. (Text editors add a
// line end when they save: readers take a file with line feeds and carriage
// returns at its very end as the same file without them.)
//
// Writing: FormatValueText makes the value text, AppendElement an element,
// and WriteFileAtomically puts the whole text on disk so that the file it
// replaces survives any failure.
//
// Reading: ReadTagLine takes the line that counts out of a file (the text
// after the last line feed, once the line ends at the very end of the file
// are dropped), FindTagValues finds every wanted tag in it (the
// first open and the first close literal, each searched from the start of the
// line), and ParseValueText turns a value text into the float it stands for.
// The header is never looked at, and neither is the order of the elements.
//
// Numbers are written and read with '.' whatever the process locale; no
// locale-dependent call is made. Everything here is free of the plug-in
// framework and keeps no state; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tag_file {

// The three header elements; 79 bytes. "1.0.0" is the format's version.
constexpr std::string_view kHeader =
    "<Company>Tulk Audio</Company><Product>Voxtrel</Product><Version>1.0.0</Version>";

// Files larger than this are not read (bytes).
constexpr size_t kMaxFileBytes = size_t{1} << 20;

// ------------------------------------------------------------------ writing

// The value text of `value`: six significant digits (the 17-digit decimal
// expansion rounded at its seventh digit, half up), fixed notation for
// decimal exponents -4..5 and otherwise d.ddddde+XXX with three exponent
// digits, trailing zeros and a bare point dropped. 0.00001 -> "1e-005",
// 0.001953125 -> "0.00195313", -0.0 -> "-0". Non-finite values, which no
// parameter holds, give "nan", "inf" or "-inf", which no reader takes.
std::string FormatValueText(double value);

// Appends "<name>", the value text of `value`, "</name>" to `text`.
void AppendElement(std::string* text, std::string_view name, double value);

// What a save did.
enum class WriteResult {
    kWritten,     // the file holds exactly the text
    kNoPath,      // empty path: nothing created
    kNotWritten,  // any failure: the old file (if any) is unchanged, no temporary file is left
};

// Writes `contents` to `path` so that the file is either the complete new text
// or left exactly as it was, through the writer every file goes through
// (files/OutputFile.h): a temporary file in the same folder, private until
// its last write, every write checked, flushed, then renamed over `path`, and
// the folder flushed. A new file gets the umask's mode (or the folder's
// default ACL); a replaced one keeps its mode, owner, group, ACL and extended
// attributes. An existing file that we may not write (read-only) is not
// replaced, nor is a folder or device. A link is followed to its file where
// the kernel follows it; nothing is written through a dangling one. Creates
// no folder.
WriteResult WriteFileAtomically(const std::string& path, std::string_view contents);

// ------------------------------------------------------------------ reading

// The tag line of the file at `path`, by TagLineOf. Nullopt when the path is empty, the file
// cannot be opened, is not a regular file (a folder, pipe or device: never
// waited on), is larger than kMaxFileBytes, or cannot be read. An empty line
// comes back as an empty string; readers treat it like an unreadable file.
std::optional<std::string> ReadTagLine(const std::string& path);

// The whole text of the regular file at `path`, by the same rules (no folder,
// pipe or device, at most kMaxFileBytes); nullopt otherwise, and then, when
// `why` is given, the reason in it as the system or the rule words it ("No
// such file or directory", "Is a directory", "not a regular file", "larger
// than 1 MiB", "Permission denied").
std::optional<std::string> ReadRegularFile(const std::string& path, std::string* why = nullptr);

// True when nothing is at `path`: no entry of that name, or a name on the way
// that is no folder (an empty path too). A folder on the way that may not be
// entered, a dangling link or a file that may not be read is something there
// that cannot be read, not a missing file.
bool IsMissingFile(const std::string& path);

// The tag line of a text: the line feeds and carriage returns at the very
// end of the text are dropped, then the text after the last line feed counts
// (the whole text when it has none). So "<A>1</A>", "<A>1</A>\n",
// "<A>1</A>\r\n" and "<A>1</A>\n\n" all give "<A>1</A>", and a text with a
// real second line gives that line: "<A>1</A>\r\n<A>2</A>\r\n" gives
// "<A>2</A>". Text editors end a saved file with a line break, which would
// otherwise leave an empty last line and a file that loads nothing; a
// carriage return anywhere else stays part of its line.
std::string_view TagLineOf(std::string_view text);

// The value text of one tag by the reading rule: after the first "<tag>" up to
// the first "</tag>" when that stands after it, else up to the end of the
// line. Nullopt when either literal is missing.
std::optional<std::string_view> FindTagValue(std::string_view line, std::string_view tag);

// A fixed list of tag names to look for, indexed by position.
class TagList {
  public:
    explicit TagList(std::vector<std::string> names);
    size_t Size() const { return mNames.size(); }
    const std::string& Name(size_t position) const { return mNames[position]; }
    // Position of `name`, or -1.
    int Find(std::string_view name) const;

  private:
    std::vector<std::string> mNames;
    std::unordered_map<std::string_view, int> mPositions;
};

// FindTagValue for every tag of `tags`, in one pass over the line: entry i is
// the value text of tags.Name(i), or nullopt. The views point into `line`.
std::vector<std::optional<std::string_view>> FindTagValues(std::string_view line, const TagList& tags);

// The number a value text begins with, as a 32-bit float: leading white space
// skipped, then the longest prefix of the form [+-] digits with at most one
// '.' (at least one digit) [e|E [+-] digits], the rest ignored. Nullopt when
// no number begins the text, when it is too large for a double, or when it is
// not zero but too small to be anything but zero as a double. A double beyond
// the float range becomes an infinity of its sign (by round to nearest). "inf",
// "nan" and hexadecimal forms are not numbers ("0x10" reads as 0).
std::optional<float> ParseValueText(std::string_view text);

// The reading rule for a whole file: found(position, value) for every tag of
// `tags` in `line` whose value text is a number, in position order.
template <typename Found>
void ForEachTagNumber(std::string_view line, const TagList& tags, Found found) {
    const std::vector<std::optional<std::string_view>> texts = FindTagValues(line, tags);
    for (size_t position = 0; position < texts.size(); ++position) {
        if (!texts[position]) continue;
        if (const std::optional<float> value = ParseValueText(*texts[position])) found(position, *value);
    }
}

}  // namespace tag_file
