// Private INI files: lookups without regard to case, defaults, and writes that keep every other line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Ini.h"

namespace {
struct IniFile {
    std::string path;
    explicit IniFile(const std::string& text)
    {
        char name[] = "/tmp/initestXXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        path = name;
        std::ofstream(path, std::ios::binary) << text;
    }
    ~IniFile() { std::remove(path.c_str()); }
    std::string Text() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
} // namespace

TEST(Ini, ReadsValuesWithoutRegardToCaseAndGivesDefaultsForWhatIsMissing)
{
    IniFile f("; comment\r\n[Rinex]\r\nRinexType = 4 \r\nAngle=90 \r\nNeg=-7x\r\nWord=abc\r\nEmpty=\r\n"
              "Least=-2147483648\nBelow=-4294967296\nAbove=+2147483648\nWrapped=4294967306\n"
              "[SYSTEM]\nAgency=\"My Agency\"\nUseLang=English\n");
    struct Case {
        const char* section;
        const char* key;
        int def;
        int expected;
    } ints[] = {{"RINEX", "rinextype", 0, 4}, {"Rinex", "Angle", 13, 90}, {"Rinex", "Neg", 0, -7},
                {"Rinex", "Word", 5, 0},      {"Rinex", "Empty", 5, 5},   {"Rinex", "Missing", 13, 13},
                {"Nowhere", "Angle", 1, 1},
                // Beyond 32 bits, as a 32-bit number wraps (the sanitizer build checks no step overflows).
                {"Rinex", "Least", 0, INT_MIN},  {"Rinex", "Below", 5, 0},   {"Rinex", "Above", 0, INT_MIN},
                {"Rinex", "Wrapped", 0, 10}};
    for (const Case& c : ints)
        EXPECT_EQ(platform::GetProfileInt(f.path, c.section, c.key, c.def), c.expected) << c.key;
    EXPECT_EQ(platform::GetProfileString(f.path, "system", "AGENCY", "", 260), "My Agency");
    EXPECT_EQ(platform::GetProfileString(f.path, "SYSTEM", "UseLang", "", 4), "Eng");
    EXPECT_EQ(platform::GetProfileString(f.path, "SYSTEM", "InputDIR", "none", 260), "none");
    EXPECT_EQ(platform::GetProfileString("/nonexistent/x.ini", "a", "b", "d", 260), "d");
    // A cut never leaves half a character behind.
    IniFile cjk("[IDS]\nIDS_5=\xE8\xAF\xB7\xE6\x9B\xB4\n");
    EXPECT_EQ(platform::GetProfileString(cjk.path, "IDS", "IDS_5", "", 5), "\xE8\xAF\xB7");
}

TEST(Ini, WritesReplaceAddOrAppendAndKeepOtherLines)
{
    IniFile f("; keep me\n[Settings]\nFileType=1\n\n[Rinex]\nAngle=13 \nstray line\n");
    ASSERT_TRUE(platform::WriteProfileString(f.path, "settings", "FILETYPE", "3"));
    ASSERT_TRUE(platform::WriteProfileString(f.path, "Settings", "New", "x"));
    ASSERT_TRUE(platform::WriteProfileString(f.path, "SYSTEM", "InputDIR", "/a\nInjected=1"));
    EXPECT_EQ(f.Text(), "; keep me\n[Settings]\nFileType=3\nNew=x\n\n[Rinex]\nAngle=13 \nstray line\n"
                        "[SYSTEM]\nInputDIR=/a Injected=1\n");
    EXPECT_EQ(platform::GetProfileString(f.path, "SYSTEM", "Injected", "none", 260), "none");
    EXPECT_FALSE(platform::WriteProfileString("/nonexistent/dir/x.ini", "a", "b", "c"));
}

// A whole number is blanks, one sign and decimal digits; any other text is none, never its leading digits.
TEST(Ini, AWholeNumberIsDigitsAloneNeverTheirLeadingPart)
{
    const struct Case {
        const char* text;
        std::optional<long long> expected;
    } cases[] = {
        {"13", 13},
        {" -7\t", -7},
        {"+50", 50},
        {"0", 0},
        {"-9223372036854775808", LLONG_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"5abc", std::nullopt},
        {"0x10", std::nullopt},
        {"1e1", std::nullopt},
        {"13.5", std::nullopt},
        {"NaN", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
        {"\"13\"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WholeNumber(c.text), c.expected) << c.text;
}

// A value is read whole, whatever its length; a key that is not there is told from one that is empty.
TEST(Ini, AValueIsReadWholeAndAMissingKeyToldFromAnEmptyOne)
{
    const std::string folder = "/" + std::string(250, 'a') + "/" + std::string(250, '\xE4') + "/end";
    IniFile f("[SYSTEM]\nInputDIR=\"" + folder + "\"\nEmpty=\n");
    EXPECT_EQ(platform::GetProfileValue(f.path, "system", "inputdir"), folder);
    EXPECT_EQ(platform::GetProfileValue(f.path, "SYSTEM", "Empty"), "");
    EXPECT_EQ(platform::GetProfileValue(f.path, "SYSTEM", "Missing"), std::nullopt);
    EXPECT_EQ(platform::GetProfileValue("/nonexistent/x.ini", "SYSTEM", "InputDIR"), std::nullopt);
}

// A byte-order mark before the first line, and lines ended by LF, CR LF or a lone CR, all read the same.
TEST(Ini, AByteOrderMarkAndEveryKindOfLineEndReadTheSame)
{
    for (const char* text :
         {"[Rinex]\nAngle = 90\nWord=\"a b\"\n", "\xEF\xBB\xBF[Rinex]\r\nAngle = 90\r\nWord=\"a b\"\r\n",
          "[Rinex]\rAngle = 90\rWord=\"a b\"",
          "\xEF\xBB\xBF; note\r[rinex] \r\n\nangle=90\rword=\"a b\"\n"}) {
        SCOPED_TRACE(text);
        IniFile f(text);
        EXPECT_EQ(platform::GetProfileInt(f.path, "Rinex", "Angle", 0), 90);
        EXPECT_EQ(platform::GetProfileString(f.path, "Rinex", "Word", "", 260), "a b");
    }
}

// A text value written as IniValue gives it reads back byte for byte, whatever blanks, control bytes or
// quotes it has at its ends; a plain one is written as it is.
TEST(Ini, ATextValueWrittenQuotedWhereNeededReadsBackByteForByte)
{
    const struct Case {
        std::string value;
        bool quoted;
    } cases[] = {{"in", false},  {"a b", false},   {"in ", true},   {" in", true},   {"in\v", true},
                 {"\tin", true}, {"\"in\"", true}, {"\"in", false}, {"in\"", false}, {"\x01", true},
                 {"", false},    {"\"", false},    {" ", true},     {"a\x7F", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IniFile f("");
        const std::string written = platform::IniValue(c.value);
        EXPECT_EQ(written != c.value, c.quoted) << written;
        ASSERT_TRUE(
            platform::WriteIniFile(f.path, platform::WithProfileString("; x\n", "SYSTEM", "Key", written)));
        EXPECT_EQ(platform::GetProfileValue(f.path, "SYSTEM", "Key"), c.value) << f.Text();
    }
}

// A file replaced by WriteIniFile is the text given, whole; a text longer than the file is read to is not
// written, and the file stays as it was, said why.
TEST(Ini, AFileIsReplacedWholeOrNotAtAll)
{
    IniFile f("[A]\nK=1\n");
    ASSERT_EQ(chmod(f.path.c_str(), 0640), 0);
    std::string why;
    EXPECT_FALSE(platform::WriteIniFile(f.path, std::string(platform::kMaxIniBytes + 1, ';'), &why));
    EXPECT_EQ(why, "it would hold 65537 bytes, more than the 65536 it is read to");
    EXPECT_EQ(f.Text(), "[A]\nK=1\n");
    const std::string text =
        std::string(platform::kMaxIniBytes - 9, ';') + "\n[A]\nK=2\n"; // as long as it may be
    ASSERT_EQ(text.size(), platform::kMaxIniBytes);
    ASSERT_TRUE(platform::WriteIniFile(f.path, text, &why)) << why;
    EXPECT_EQ(f.Text(), text);
    EXPECT_EQ(platform::GetProfileValue(f.path, "A", "K"), "2");
    struct stat st {};
    ASSERT_EQ(stat(f.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the file's own mode kept
}
