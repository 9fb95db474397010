// The tag file: value texts, the reading rule, and the safe save.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "FullDisk.h"
#include "TempFolder.h"
#include "presets/TagFile.h"

using namespace tag_file;

namespace {

// Tests the tag file layer in three groups. FormatValueText and ParseValueText must match fixed
// tables, give the same results under a decimal-comma locale, and be stable when a text is read
// and written again. FindTagValue, FindTagValues and TagLineOf must follow the reading rule:
// values come only from the last line, with trailing line ends dropped, and the one-pass search
// over many tags must agree with the single-tag search. ReadTagLine and ReadRegularFile must
// accept only regular files up to kMaxFileBytes. WriteFileAtomically must replace a file whole or
// leave it unchanged and keep its mode, owner and links.
struct ValueTextCase {
    double value;
    const char* text;
};

// The table shows the format: six significant digits with trailing zeros dropped, and exponent
// form with a sign and at least three digits when the rounded value is below 0.0001 or at least
// 1e6; for example, 999999.5 rounds to 1e+006, while 0.00009999995 rounds to 0.0001 and stays
// fixed.
const ValueTextCase kValueTexts[] = {
    {0.5, "0.5"},
    {1, "1"},
    {16, "16"},
    {120, "120"},
    {0, "0"},
    {-0.0, "-0"},
    {-0.25, "-0.25"},
    {1.0 / 3.0, "0.333333"},
    {2.0 / 3.0, "0.666667"},
    {0.123456789, "0.123457"},
    {0.0001, "0.0001"},
    {0.000123456789, "0.000123457"},
    {0.00001, "1e-005"},
    {0.000025, "2.5e-005"},
    {999999.5, "1e+006"},
    {1234567, "1.23457e+006"},
    {0.001953125, "0.00195313"},
    {static_cast<double>(0.1f), "0.1"},
    {-1, "-1"},
    {10000, "10000"},
    {99999.95, "99999.9"},  // the 17-digit expansion is 99999.949999999997
    {999999.4, "999999"},
    {9.999995, "10"},
    {0.00009999995, "0.0001"},  // rounds up into fixed notation
    {1e300, "1e+300"},
    {4.9406564584124654e-324, "4.94066e-324"},
    {-1.5e-10, "-1.5e-010"},
};

TEST(TagFileValueText, WritesTheTable) {
    for (const auto& c : kValueTexts) EXPECT_EQ(FormatValueText(c.value), c.text) << c.value;
}

// A decimal-comma locale changes neither writing nor reading.
TEST(TagFileValueText, SameInADecimalCommaLocale) {
    // The name returned by setlocale may be overwritten by the next setlocale call, so it is
    // copied before the switch.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    }
    // Setting the C++ global locale as well puts streams, not just printf, under the comma locale.
    std::locale::global(std::locale("de_DE.UTF-8"));
    char probe[16];
    // Proves that the comma locale is really active, so the later checks would fail if either
    // function depended on it.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the locale is in force";
    for (const auto& c : kValueTexts) EXPECT_EQ(FormatValueText(c.value), c.text) << c.value;
    EXPECT_EQ(ParseValueText("0.5"), 0.5f);
    // Reading stops at the comma and keeps the valid prefix "0", so "0,5" gives 0 rather than no
    // value.
    EXPECT_EQ(ParseValueText("0,5"), 0.0f) << "the number ends at the comma";
    EXPECT_EQ(ParseValueText("1.23457e+006"), 1234570.0f);
    // Restores both locales so later tests in the same process run under the original one.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TagFileValueText, ParsesNumbersAndRefusesTheRest) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"0.5", 0.5f},
        {" \t0.5", 0.5f},
        {"0.5abc", 0.5f},
        {"0.25abc", 0.25f},
        {"+2", 2.0f},
        {"-0.25", -0.25f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e-005", 1e-5f},
        {"1E3", 1000.0f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"2e-x", 2.0f},
        {"1.2.3", 1.2f},
        {"0,5", 0.0f},
        {"0x10", 0.0f},
        {"1e39", inf},
        {"-1e39", -inf},
        {"1e-50", 0.0f},
        {"1e-320", 0.0f},
        {"0e999999", 0.0f},
        {"0.1", 0.1f},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"+.e5", std::nullopt},
        {"e5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"1e-400", std::nullopt},
        {"- 1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = ParseValueText(c.text);
        // Checking presence first keeps the dereferences below from reading an empty optional.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << '"' << c.text << '"';
        // Rules the table shows: leading whitespace is skipped, trailing text and an incomplete
        // exponent are ignored, hex stops after the 0, words such as inf and nan are refused, and
        // values beyond the double range are refused, while values beyond the float range but
        // inside the double range become ±infinity or 0.
        if (v) {
            EXPECT_EQ(*v, *c.value) << '"' << c.text << '"';
        }
    }
    // Just below and above the float overflow threshold (2^128 - 2^103).
    EXPECT_EQ(ParseValueText("3.4028235e38"), std::numeric_limits<float>::max());
    // 3.40282356e38 still lies below the threshold and rounds down to the largest float;
    // 3.40282357e38 lies above it.
    EXPECT_EQ(ParseValueText("3.40282356e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(ParseValueText("3.40282357e38"), inf);
    // A long digit string is still one number.
    EXPECT_EQ(ParseValueText(std::string(5000, '1') + "e-4999"), 1.11111111f);
}

// Writing, reading and writing again gives the same text for every value of a
// parameter range, as far as a float keeps it.
TEST(TagFileValueText, RoundTripIsStable) {
    // Half the values are uniform in ±10000 and half are powers of ten from 1e-37 to 1e5; a read
    // gives a float, so each formatted text must survive conversion to float and back.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> range(-10000.0, 10000.0);
    std::uniform_real_distribution<double> exponent(-37.0, 5.0);
    for (int i = 0; i < 20000; ++i) {
        const double v = i % 2 ? range(random) : std::pow(10.0, exponent(random));
        const std::string text = FormatValueText(v);
        const auto read = ParseValueText(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(FormatValueText(*read), text) << v;
    }
}

// ------------------------------------------------------------------ the reading rule

TEST(TagFileReading, TheTableOfLines) {
    // Each line is checked for the value of tag A; nullopt means A has no value on that line.
    const struct {
        const char* line;
        std::optional<std::string_view> value;  // of tag A
    } cases[] = {
        {"<A>0.5</A>", "0.5"},
        {"<A>1</A><A>2</A>", "1"},                    // the first occurrence counts
        {"</A><A>0.5", "0.5"},                        // close before open: to the end of the line
        {"</A>x<A>0.5</A>", "0.5</A>"},               // the first close stands before the open
        {"junk<B>3</B>more<A>0.25</A>tail", "0.25"},  // garbage and other tags between
        {"<A></A>", ""},                              // empty value text
        {"<AB>1</AB><A>2</A>", "2"},                  // a longer name is another tag
        {"<A >1</A>", std::nullopt},
        {"<A>1", std::nullopt},
        {"1</A>", std::nullopt},
        {"<a>1</a>", std::nullopt},  // names are case-sensitive
        {"<<A>7</A>>", "7"},
    };
    // AB and B sit in the list so that the multi-tag search meets a name that starts with A; index
    // 0 of its result is A.
    const TagList tags({"A", "AB", "B"});
    for (const auto& c : cases) {
        EXPECT_EQ(FindTagValue(c.line, "A"), c.value) << c.line;
        EXPECT_EQ(FindTagValues(c.line, tags)[0], c.value) << c.line;
    }
}

TEST(TagFileReading, TheLineAfterTheLastLineFeedCounts) {
    // The line is the text after the last line feed; with "\r\n" the carriage return belongs to
    // the first line, so the second is clean.
    EXPECT_EQ(TagLineOf("<A>1</A>"), "<A>1</A>");
    EXPECT_EQ(TagLineOf("<A>1</A>\n<A>2</A>"), "<A>2</A>");
    EXPECT_EQ(TagLineOf("<A>1</A>\r\n<A>2</A>"), "<A>2</A>");
    EXPECT_EQ(TagLineOf(""), "");
}

// Line feeds and carriage returns at the very end of the text are no line of
// their own (editors save them); a real second line still counts alone.
TEST(TagFileReading, LineEndsAtTheEndOfTheTextAreDropped) {
    // Each ending is tried after one line, after two lines, and alone; SCOPED_TRACE prints the
    // ending on failure.
    for (const char* end : {"\n", "\r\n", "\n\n", "\r", "\r\n\r\n", "\n\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        EXPECT_EQ(TagLineOf(std::string("<A>1</A>") + end), "<A>1</A>");
        EXPECT_EQ(TagLineOf(std::string("<A>1</A>\n<A>2</A>") + end), "<A>2</A>");
        EXPECT_EQ(TagLineOf(std::string("<A>1</A>\r\n<A>2</A>") + end), "<A>2</A>");
        // A text of nothing but line ends has an empty last line.
        EXPECT_EQ(TagLineOf(end), "");
    }
    // A carriage return inside the text is part of its line.
    EXPECT_EQ(TagLineOf("<A>1</A>\r<A>2</A>\n"), "<A>1</A>\r<A>2</A>");
    // The trailing "\n" is dropped and the last line feed then splits the text; the "\r" after it
    // starts the last line and is kept.
    EXPECT_EQ(TagLineOf("<A>1</A>\n\r<A>2</A>"), "\r<A>2</A>");
    // An empty line before the last one is still a line break.
    EXPECT_EQ(TagLineOf("<A>1</A>\n\n<A>2</A>\n"), "<A>2</A>");
}

// The one-pass search agrees with the literal rule on random lines made of
// tag pieces, digits and noise.
TEST(TagFileReading, OnePassSearchMatchesTheRuleOnRandomLines) {
    // Pieces include "\n", partial tags and the "_" tag, so random lines contain broken and nested
    // bracket forms.
    const char* pieces[] = {"<A>", "</A>", "<AB>", "</AB>", "<B>", "</B>", "<",  ">", "/",   "A",
                            "B",   "0.5",  "x",    "<A",    "A>",  "</",   "\n", " ", "<_>", "</_>"};
    const TagList tags({"A", "AB", "B", "_"});
    std::mt19937 random(11);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
        const auto values = FindTagValues(line, tags);
        for (size_t t = 0; t < tags.Size(); ++t) {
            // The single-tag search is the reference; ASSERT stops at the first disagreement and
            // prints the line and tag.
            ASSERT_EQ(values[t], FindTagValue(line, tags.Name(t))) << line << " tag " << tags.Name(t);
        }
    }
}

// ------------------------------------------------------------------ files

TEST(TagFileFiles, ReadsOnlyRegularFilesOfAtMostOneMebibyte) {
    TempFolder folder;
    EXPECT_EQ(ReadTagLine(""), std::nullopt);
    EXPECT_EQ(ReadTagLine(folder.Path("missing")), std::nullopt);
    EXPECT_EQ(ReadTagLine(folder.Path()), std::nullopt) << "a folder";
    const std::string fifo = folder.Path("pipe");
    // Opening a FIFO for reading would block until a writer appeared, so ReadTagLine must refuse
    // it without opening it that way.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadTagLine(fifo), std::nullopt) << "a pipe without a writer: no wait";
    // /dev/zero never ends, so a device must be refused and not read until the size limit.
    EXPECT_EQ(ReadTagLine("/dev/zero"), std::nullopt) << "a device";
    // The 11-byte path holds a zero byte after "/dev/null"; it must be refused, not cut short at
    // the zero.
    EXPECT_EQ(ReadTagLine(std::string("/dev/null\0x", 11)), std::nullopt) << "a path with a zero byte";

    // kMaxFileBytes - 8 bytes plus the 8-byte tag make exactly the limit, on one line, so the
    // whole file comes back.
    const std::string exact = folder.Write("exact", std::string(kMaxFileBytes - 8, 'x') + "<A>1</A>");
    ASSERT_TRUE(ReadTagLine(exact));
    EXPECT_EQ(ReadTagLine(exact)->size(), kMaxFileBytes);
    // One byte past the limit is refused.
    EXPECT_EQ(ReadTagLine(folder.Write("big", std::string(kMaxFileBytes + 1, 'x'))), std::nullopt);

    // The reason of each refusal, as the tools name it.
    const auto why = [](const std::string& path) {
        std::string reason;
        return ReadRegularFile(path, &reason) ? std::string("read") : reason;
    };
    // Failures from the system give its error text; a non-regular file or one over the size limit
    // gives the reader's own text.
    EXPECT_EQ(why(folder.Path("missing")), "No such file or directory");
    EXPECT_EQ(why(folder.Path()), "Is a directory");
    EXPECT_EQ(why(fifo), "not a regular file");
    EXPECT_EQ(why(folder.Path("big")), "larger than 1 MiB");
    EXPECT_EQ(why(exact), "read");

    EXPECT_EQ(ReadTagLine(folder.Write("two", "<A>1</A>\n<A>2</A>")), "<A>2</A>");
    EXPECT_EQ(ReadTagLine(folder.Write("two-end", "<A>1</A>\n<A>2</A>\r\n")), "<A>2</A>");
    EXPECT_EQ(ReadTagLine(folder.Write("end", "<A>1</A>\n")), "<A>1</A>");
    // A file of line ends alone reads as an empty line, not as nothing.
    EXPECT_EQ(ReadTagLine(folder.Write("ends", "\n\r\n")), "");
    // Zero bytes inside a line are kept, and all 16 bytes come back.
    EXPECT_EQ(ReadTagLine(folder.Write("nul", std::string("<A>\0</A><B>2</B>", 16))),
              std::string("<A>\0</A><B>2</B>", 16));
}

TEST(TagFileFiles, SaveWritesExactlyTheTextAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.Path("a.voxtrelpreset");
    EXPECT_EQ(WriteFileAtomically(path, "first"), WriteResult::kWritten);
    EXPECT_EQ(folder.Read("a.voxtrelpreset"), "first");
    // A mode other than the default, so the next save must carry it over and not get a fresh mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Root may give the file away; the save keeps its owner as cp would.
    const bool root = ::geteuid() == 0;
    if (root) {
        // User and group 65534 differ from root's, so keeping them can be told apart from creating
        // a new file.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(WriteFileAtomically(path, "second, longer"), WriteResult::kWritten);
    EXPECT_EQ(folder.Read("a.voxtrelpreset"), "second, longer");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the permissions carry over";
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u) << "the owner carries over";
    }
    // Only the target remains after two saves, so no temporary file is left in the folder.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.voxtrelpreset"});

    // An empty path gives kNoPath; a missing parent folder or a folder as target gives
    // kNotWritten.
    EXPECT_EQ(WriteFileAtomically("", "x"), WriteResult::kNoPath);
    EXPECT_EQ(WriteFileAtomically(folder.Path("no/such/folder/x"), "x"), WriteResult::kNotWritten);
    EXPECT_EQ(WriteFileAtomically(folder.Path(), "x"), WriteResult::kNotWritten) << "a folder";
    // The failed saves leave no temporary file either.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.voxtrelpreset"});

    // A link stays a link; the file it names gets the text.
    const std::string link = folder.Path("link");
    // The save writes through the link: the link itself stays and the file it names gets the new
    // text.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(WriteFileAtomically(link, "third"), WriteResult::kWritten);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(folder.Read("a.voxtrelpreset"), "third");
}

TEST(TagFileFiles, ReadOnlyFileKeepsItsContents) {
    // Root ignores the mode bits, so the refusal could not be observed.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TempFolder folder;
    const std::string path = folder.Write("ro", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Mode 0444 blocks the save, and the old contents stay.
    EXPECT_EQ(WriteFileAtomically(path, "new"), WriteResult::kNotWritten);
    EXPECT_EQ(folder.Read("ro"), "old");
}

// A disk that fills up during the save.
TEST(TagFileFiles, FullDiskDuringSaveKeepsTheOldFileByteForByte) {
    TempFolder folder;
    const std::string old(3000, 'o');
    const std::string path = folder.Write("keep.voxtrelpreset", old);
    // The lambda returns 0 only when the save reports kNotWritten, so 0 from the run means the
    // full disk was reported as a failure.
    EXPECT_EQ(RunOnAFullDisk(4096,
                             [&] {
                                 const WriteResult r = WriteFileAtomically(path, std::string(40000, 'n'));
                                 return r == WriteResult::kNotWritten ? 0 : 1;
                             }),
              0)
        << "the save reports failure";
    // All 3000 original bytes survive, so the failed save never truncated the file or wrote part
    // of the new text into it.
    EXPECT_EQ(folder.Read("keep.voxtrelpreset"), old);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"keep.voxtrelpreset"}) << "no temporary file left";
}

}  // namespace
