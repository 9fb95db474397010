// What the tools' command lines share: the option walk (options as GNU tools
// take them) and how a word that was given shows in a message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/CommandLine.h"

namespace {

// A name in a message is one line of text a terminal shows as it is: control
// characters, and bytes that begin no UTF-8 character, are shown by value;
// well-formed UTF-8 is kept.
TEST(CommandLine, QuotedShowsEveryByteThatIsNoPrintableCharacterByValue) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"out.wav", "'out.wav'"},
        {"a\tb\x1b[0m\x7f", "'a\\tb\\x1b[0m\\x7f'"},
        {"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9.wav", "'caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9.wav'"},
        {"\xff.wav", "'\\xff.wav'"},                     // never a UTF-8 byte
        {"caf\xe9.wav", "'caf\\xe9.wav'"},               // Latin-1
        {"\xc3", "'\\xc3'"},                             // a character cut short
        {"\xe2\x99", "'\\xe2\\x99'"},                    // cut short by the end
        {"\xe2\x99x", "'\\xe2\\x99x'"},                  // cut short by ASCII
        {"\x80\xbf", "'\\x80\\xbf'"},                    // continuation bytes alone
        {"\xc0\xaf", "'\\xc0\\xaf'"},                    // an overlong '/'
        {"\xe0\x80\xaf", "'\\xe0\\x80\\xaf'"},           // the same in three bytes
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},           // a surrogate
        {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},  // past U+10FFFF
        {"\xc2\x9b[31m", "'\\xc2\\x9b[31m'"},            // the C1 control CSI
        {"\xc2\xa0", "'\xc2\xa0'"},                      // a no-break space is printable
        {std::string("a\0b", 3), "'a\\x00b'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(command_line::Quoted(c.text), c.shown);
    }
}

}  // namespace
