// RINEX meteorological output through the core's exports: the header fixes the types, the records follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ObsHarness.h"
#include "core/DeHub.h"

namespace {

// Fixture for the tests below. c_ must stay declared before the three copies, because members are
// initialised in declaration order and core_, buffer_ and count_ read c_'s pointers. Each export
// call leaves its own output in the buffer, so Out() shows only the latest call.
class MetCore : public ::testing::Test {
protected:
    obstest::Core c_; // a core in an empty temporary folder
    void* core_ = c_.object;
    char* buffer_ = c_.buffer;
    int32_t* count_ = c_.count;

    // Takes exactly *count_ bytes from the core's buffer instead of reading up to a terminating
    // zero.
    std::string Out() const { return std::string(buffer_, static_cast<size_t>(*count_)); }
    // A header without sensors for the types of input.
    int Header(int32_t code, const MetInput& input)
    {
        // Passes a zero position and height, an empty position type, and zero sensors with null
        // arrays. Only the indices present in input.values therefore shape the types line. The
        // result is returned unchecked so that callers can assert on it.
        return GenMetHeader(core_, code, "MARK1", 0, 0, 0, 0, 0, "", 0, nullptr, nullptr, nullptr, nullptr,
                            &input);
    }
    // Records are laid out by the types of the latest header, not by the keys of input, so a
    // header must come first.
    std::string Record(int32_t code, const MetInput& input)
    {
        EXPECT_EQ(GenMet(core_, code, &input), 1);
        return Out();
    }

};

// getline splits at '\n', so a final newline adds no empty element and an unterminated last line
// still counts.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each given index t gets 10·t + 0.5, so index 10 gives 100.5 and a value in the wrong column
// shows. Week 2028 plus 123600 s (one day, 10 h 20 min) is the epoch 2018 11 19 10 20 0 seen in
// the records.
MetInput Input(std::initializer_list<int16_t> types, int32_t week = 2028, double seconds = 123600)
{
    MetInput in{};
    in.week = week;
    in.seconds = seconds;
    for (int16_t t : types)
        in.values[t] = 10.0f * static_cast<float>(t) + 0.5f; // TD 10.5, PR 20.5, ...
    return in;
}

// The label fills columns 61 to 80, after 60 columns of content.
const std::string kTypesLabel = "# / TYPES OF OBSERV ";

} // namespace

TEST_F(MetCore, Rinex3HeaderWithSensors)
{
    // The types are inserted as 2, 1, 3, so the header's sorting shows.
    const MetInput input = Input({2, 1, 3});
    const char* models[] = {"PTB220", "HMP233"};
    const char* types[] = {"VAISALA", "VAISALA"};
    const double accuracies[] = {0.1, 2.0};
    const char* sensorTypes[] = {"PR", "TD"};
    // The run date is taken while the header is written, so it must fall between these two clock
    // readings.
    const std::time_t before = std::time(nullptr);
    // Code 21 gives version 3.03. The position belongs to sensor type PR, and two sensors are
    // described by parallel arrays of model, type, accuracy and observation type.
    ASSERT_EQ(GenMetHeader(core_, 21, "MARK1", 0, -3947762.1234, 3364399.5, 3699428.25, 12.3456, "PR", 2,
                           models, types, accuracies, sensorTypes, &input),
              1);
    const std::time_t after = std::time(nullptr);
    const auto lines = Lines(Out());
    // The eight lines are version, program, marker, one types line, two sensor lines, position and
    // end of header.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "     3.03           METEOROLOGICAL DATA Mixed(MIXED)        RINEX VERSION / TYPE");
    char head[32];
    // The first 20 columns hold "KvlRinex" and then the core's version, left-aligned in 12
    // columns.
    std::snprintf(head, sizeof head, "KvlRinex%-12d", GetDLLVer(core_, 0));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m,
                                 std::regex(R"((.{20})KavelGnss {11}(\d{8} \d{6}) UTC PGM / RUN BY / DATE)")))
        << lines[1];
    EXPECT_EQ(m[1].str(), head);
    std::tm parsed{};
    // timegm reads the parsed date as UTC, so it compares directly with std::time.
    ASSERT_NE(strptime(m[2].str().c_str(), "%Y%m%d %H%M%S", &parsed), nullptr);
    EXPECT_GE(timegm(&parsed), before);
    EXPECT_LE(timegm(&parsed), after);
    EXPECT_EQ(lines[2], "MARK1" + std::string(55, ' ') + "MARKER NAME");
    // Index order, not the order of insertion.
    EXPECT_EQ(lines[3], "     3    TD    PR    HR" + std::string(36, ' ') + kTypesLabel);
    // Model and type take 20 columns each. The accuracy is right-aligned with one decimal in the
    // next 13 columns, followed by four blanks and the two-letter type.
    EXPECT_EQ(lines[4], "PTB220              VAISALA             "
                        "          0.1    PR SENSOR MOD/TYPE/ACC");
    EXPECT_EQ(lines[5], "HMP233              VAISALA             "
                        "          2.0    TD SENSOR MOD/TYPE/ACC");
    // X, Y, Z and height each take 14 columns with four decimals, so 14 × 4 + " PR " = 60.
    EXPECT_EQ(lines[6], " -3947762.1234  3364399.5000  3699428.2500       12.3456 PR SENSOR POS XYZ/H");
    EXPECT_EQ(lines[7], std::string(60, ' ') + "END OF HEADER       ");
}

TEST_F(MetCore, TypesLines)
{
    struct Case {
        std::vector<int16_t> types;
        std::vector<std::string> lines;
    };
    // Nine types fill one line exactly (6 + 9×6 = 60). A tenth type moves to a continuation line
    // that opens with six blanks. Indices 0, 11 and -1 are dropped, so {0, 11, -1, 4} counts only
    // ZW.
    const Case cases[] = {
        {{}, {"     0" + std::string(54, ' ') + kTypesLabel}},
        {{10}, {"     1    HI" + std::string(48, ' ') + kTypesLabel}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9},
         {"     9    TD    PR    HR    ZW    ZD    ZT    WD    WS    RI" + kTypesLabel}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {"    10    TD    PR    HR    ZW    ZD    ZT    WD    WS    RI" + kTypesLabel,
          "          HI" + std::string(48, ' ') + kTypesLabel}},
        {{0, 11, -1, 4},
         {"     1    ZW" + std::string(48, ' ') + kTypesLabel}}, // unknown indices are not types
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        MetInput input{};
        for (int16_t t : c.types)
            input.values[t] = 1.0f;
        ASSERT_EQ(Header(21, input), 1);
        const auto lines = Lines(Out());
        ASSERT_GE(lines.size(), 3 + c.lines.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 3,
                                           lines.begin() + 3 + static_cast<long>(c.lines.size())),
                  c.lines);
        // Even with a zero position and an empty type, the position line comes straight after the
        // types.
        EXPECT_EQ(lines.at(3 + c.lines.size()).substr(60), "SENSOR POS XYZ/H");
    }
}

TEST_F(MetCore, VersionCodes)
{
    struct Case {
        int32_t code;
        const char* version; // null: no header
        bool rinex3Date;
    };
    // 10 + 256 writes the same header as 10, while 14, 23 and 1008 are refused.
    const Case cases[] = {
        {10, "     2.10           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE", false},
        {11, "     2.10           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE", false},
        {12, "     2.11           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE", false},
        {13, "     2.12           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE", false},
        {20, "     3.02           METEOROLOGICAL DATA Mixed(MIXED)        RINEX VERSION / TYPE", true},
        {22, "     3.04           METEOROLOGICAL DATA Mixed(MIXED)        RINEX VERSION / TYPE", true},
        {10 + 256, "     2.10           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE", false},
        {14, nullptr, false},
        {23, nullptr, false},
        {1008, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A valid header first leaves text in the buffer, so a refusal must also reset the count
        // to 0.
        ASSERT_EQ(Header(22, Input({1})), 1);
        if (!c.version) {
            EXPECT_EQ(Header(c.code, Input({1})), 0);
            EXPECT_EQ(*count_, 0);
            continue;
        }
        ASSERT_EQ(Header(c.code, Input({1})), 1);
        const auto lines = Lines(Out());
        EXPECT_EQ(lines.at(0), c.version);
        const std::regex date(c.rinex3Date
                                  ? R"(.{40}\d{8} \d{6} UTC PGM / RUN BY / DATE)"
                                  : R"(.{40}\d\d-[A-Z][a-z]{2}-\d\d \d\d:\d\d     PGM / RUN BY / DATE)");
        EXPECT_TRUE(std::regex_match(lines.at(1), date)) << lines.at(1);
    }
}

TEST_F(MetCore, HeaderTextsAreCutToTheirFields)
{
    const MetInput input = Input({1});
    const std::string longText(70, 'x');
    const char* texts[] = {longText.c_str()};
    const double accuracy = 0.5;
    // Each 70-character text, and the three-character position type "PRX", must be cut to its
    // field.
    ASSERT_EQ(GenMetHeader(core_, 22, longText.c_str(), 0, 1, 2, 3, 4, "PRX", 1, texts, texts, &accuracy,
                           texts, &input),
              1);
    for (const std::string& line : Lines(Out()))
        EXPECT_LE(line.size(), 80u) << line;
    const auto lines = Lines(Out());
    EXPECT_EQ(lines.at(2), std::string(60, 'x') + "MARKER NAME");
    // Model and type are cut to 20 columns each, and the observation type to two characters.
    EXPECT_EQ(lines.at(4), std::string(40, 'x') + "          0.5    xx SENSOR MOD/TYPE/ACC");
    EXPECT_EQ(lines.at(5).substr(56), " PR SENSOR POS XYZ/H");
}

// Numbers wider than their fields and line breaks in texts never move a label: an accuracy that cannot be
// written is left blank, a position that cannot be written leaves its optional record out.
TEST_F(MetCore, HeaderValuesStayInTheirColumns)
{
    const MetInput input = Input({1});
    const char* texts[] = {"model\nX"};
    const char* kinds[] = {"P\n"};
    // The value goes into both Z and the accuracy. NaN and minus infinity are as unprintable there
    // as the two oversized numbers.
    for (double huge : {1e308, -123456789012.5, double{NAN}, -double{INFINITY}}) {
        SCOPED_TRACE(huge);
        ASSERT_EQ(GenMetHeader(core_, 22, "MARK\nNAME", 0, 1, 2, huge, 4, "P\n", 1, texts, texts, &huge, kinds,
                               &input),
                  1);
        const auto lines = Lines(Out());
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), 80u) << line;
            // A blank must stay in column 60 and the label must begin in column 61.
            EXPECT_TRUE(line.size() > 60 && line[60] != ' ' && line[59] == ' ') << line;
        }
        EXPECT_EQ(lines.at(2), "MARK NAME" + std::string(51, ' ') + "MARKER NAME");
        // The accuracy stays blank: its 13 columns plus the 4 separating blanks give the 30 blanks
        // shown. The break in "P\n" becomes a blank.
        EXPECT_EQ(lines.at(4), "model X             model X" + std::string(30, ' ') + "P  SENSOR MOD/TYPE/ACC");
        // Because Z cannot be written, the whole position line is left out.
        EXPECT_EQ(Out().find("SENSOR POS XYZ/H"), std::string::npos);
    }
}

TEST_F(MetCore, RecordsFollowTheHeaderTypes)
{
    const MetInput all = Input({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(Header(21, all), 1);
    // Eight values on the first line, the rest on a line that begins with four blanks.
    EXPECT_EQ(Record(21, all),
              " 2018 11 19 10 20  0   10.5   20.5   30.5   40.5   50.5   60.5   70.5   80.5\n"
              "       90.5  100.5\n");
    // Code 12 writes a two-digit year but still follows the ten types of the code-21 header.
    EXPECT_EQ(Record(12, all), " 18 11 19 10 20  0   10.5   20.5   30.5   40.5   50.5   60.5   70.5   80.5\n"
                               "       90.5  100.5\n");

    const MetInput eight = Input({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(Header(12, eight), 1);
    // With exactly eight types, no continuation line is written.
    EXPECT_EQ(Record(12, eight),
              " 18 11 19 10 20  0   10.5   20.5   30.5   40.5   50.5   60.5   70.5   80.5\n");
    // The record compares the whole code: 266 writes a 2.10 header but four-digit years.
    ASSERT_EQ(Header(266, eight), 1);
    EXPECT_EQ(Record(266, eight).substr(0, 20), " 2018 11 19 10 20  0");

    // Types of the header only, whatever the record holds; a missing type is written as 0.0 and the
    // caller's values stay as they were.
    ASSERT_EQ(Header(22, Input({1, 3, 9})), 1);
    const MetInput partial = Input({2, 3, 4});
    // The header's types are TD, HR and RI. TD and RI are missing from the record and print 0.0,
    // while the record's PR and ZW are ignored.
    EXPECT_EQ(Record(22, partial), " 2018 11 19 10 20  0    0.0   30.5    0.0\n");
    EXPECT_EQ(partial.values.size(), 3u);
    EXPECT_EQ(partial.values.count(1), 0u);
}

TEST_F(MetCore, RecordTimeFromGpsWeekAndSeconds)
{
    struct Case {
        int32_t week;
        double seconds;
        const char* epoch;
    };
    // Each epoch is 1980-01-06 plus week × 604800 + seconds, with no leap seconds applied. For
    // example, week 2094 starts on 2020-02-23, and 522123 s = 6 d 1 h 2 min 3 s, which gives
    // 2020-02-29 01:02:03.
    const Case cases[] = {
        {0, 0, " 1980  1  6  0  0  0"},
        {2000, 0, " 2018  5  6  0  0  0"},
        {2094, 522123, " 2020  2 29  1  2  3"},
        {2138, 390896, " 2020 12 31 12 34 56"},
        {2138, 432000, " 2021  1  1  0  0  0"},
        {1042, 604799, " 2000  1  1 23 59 59"},
        {2000, 86399.4, " 2018  5  6 23 59 59"},
        // Whole seconds are printed: the time is rounded first, so the carry reaches minute, hour, day
        // and week instead of printing 60 seconds.
        {2000, 86399.6, " 2018  5  7  0  0  0"},
        {1042, 604799.5, " 2000  1  2  0  0  0"},
    };
    // Only TD is in the header, so each record is its epoch followed by "   10.5".
    ASSERT_EQ(Header(22, Input({1})), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch);
        EXPECT_EQ(Record(22, Input({1}, c.week, c.seconds)), std::string(c.epoch) + "   10.5\n");
    }
}

TEST_F(MetCore, UnusableInputWritesNothingHarmful)
{
    // No input record: a header without types, a record of nothing.
    ASSERT_EQ(GenMetHeader(core_, 22, nullptr, 0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                           nullptr),
              1);
    EXPECT_EQ(Lines(Out()).at(3), "     0" + std::string(54, ' ') + kTypesLabel);
    // A null input still returns 1, but nothing is written.
    EXPECT_EQ(GenMet(core_, 22, nullptr), 1);
    EXPECT_EQ(*count_, 0);

    // A header with more sensor lines than the output buffer holds is not written.
    const std::vector<const char*> texts(300, "x");
    const std::vector<double> accuracies(300, 0.1);
    // The call returns 0 and leaves the count at 0 instead of a partial header.
    EXPECT_EQ(GenMetHeader(core_, 22, "M", 0, 0, 0, 0, 0, "PR", 300, texts.data(), texts.data(),
                           accuracies.data(), texts.data(), nullptr),
              0);
    EXPECT_EQ(*count_, 0);

    // Times that are no times still give one line.
    ASSERT_EQ(Header(22, Input({1})), 1);
    // NaN seconds are written as the start of week 2000.
    EXPECT_EQ(Record(22, Input({1}, 2000, std::nan(""))), " 2018  5  6  0  0  0   10.5\n");
    // Only the closing newline is checked, so some single line must come out whatever its epoch
    // text.
    for (double seconds : {1e300, -1e300})
        EXPECT_EQ(Record(22, Input({1}, 2000, seconds)).back(), '\n');
}
