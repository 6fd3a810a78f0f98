// The settings file: every key's default, hand-edited values, bounds, and a save read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Settings.h"
#include "TestTools.h"

using kvlapp::ConverterSettings;
using testtools::TempDir;

TEST(Settings, FirstStartGivesTheDefaults)
{
    TempDir dir;
    ConverterSettings s;
    kvlapp::LoadSettings(dir / "KvltoRinex.INI", s, "/cwd");
    EXPECT_EQ(s.rinexType, 0);
    EXPECT_EQ(s.rinex3Format, 1);
    EXPECT_EQ(s.fileType, 0);
    EXPECT_EQ(s.agency, "KavelGnss");
    EXPECT_EQ(s.elevationMask, 13);
    EXPECT_EQ(s.bandMask, 0xFFFFu);
    EXPECT_EQ(s.inputDir, "/cwd");
    EXPECT_EQ(s.outputDir, "/cwd");
    EXPECT_EQ(s.ObsTypeBits(), 0); // the dialog switches the first three on
    // 2.11 has GPS, GLONASS, Galileo and QZSS.
    EXPECT_EQ(std::vector<int>(s.systemSets[2], s.systemSets[2] + 7),
              (std::vector<int>{1, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(kvlapp::SettingsPathFor("/opt/kvl/KvltoRinex"), "/opt/kvl/KvltoRinex.INI");
}

TEST(Settings, HandEditedValuesAreReadWithinTheirBounds)
{
    struct Case {
        std::string text;
        std::function<void(const ConverterSettings&)> check;
    } cases[] = {
        {"[Rinex]\nAngle=90 \nBand2=0 \n",
         [](const ConverterSettings& s) {
             EXPECT_EQ(s.elevationMask, 13);
             EXPECT_EQ(s.bandMask, 0xFFFFu);
             EXPECT_EQ(s.bands[15], 1);
         }},
        {"[Rinex]\nAngle=50 \nBand2=5 \n",
         [](const ConverterSettings& s) {
             EXPECT_EQ(s.elevationMask, 50);
             EXPECT_EQ(s.BandMaskFromFlags(), 5u);
         }},
        // Seven sets is more than there are: none is read.
        {"[Rinex]\nRinexSetNum=7\nSatSYS-0=2\n",
         [](const ConverterSettings& s) { EXPECT_EQ(s.systemSets[0][kvlapp::kGps], 1); }},
        // A set of 0 keeps its defaults; another value gives all seven systems.
        {"[Rinex]\nRinexSetNum=6\nSatSYS-2=0\nSatSYS-0=2\n",
         [](const ConverterSettings& s) {
             EXPECT_EQ(s.systemSets[2][kvlapp::kQzss], 1);
             EXPECT_EQ(std::vector<int>(s.systemSets[0], s.systemSets[0] + 7),
                       (std::vector<int>{1, 0, 0, 0, 0, 0, 0}));
         }},
        {"[SYSTEM]\nInputDIR=/in\nOtherSet40=1 1\n",
         [](const ConverterSettings& s) {
             EXPECT_EQ(s.rememberFolders, 1);
             EXPECT_EQ(s.outputFollowsInput, 1);
             EXPECT_EQ(s.writeMode, 0);
             EXPECT_EQ(s.splitIndex, 0);
         }},
        // Table indices outside their tables keep the values they had.
        {"[SYSTEM]\nInputDIR=/in\nOtherSet40=0 0 2 3 1 1 9 1 -1 \n",
         [](const ConverterSettings& s) {
             EXPECT_EQ(s.writeMode, 2);
             EXPECT_EQ(s.elevationCheck, 1);
             EXPECT_EQ(s.antennaReferencePoint, 1);
             EXPECT_EQ(s.intervalIndex, 0);
             EXPECT_EQ(s.hourSplit, 1);
             EXPECT_EQ(s.splitIndex, 0);
         }},
        {"[SYSTEM]\nOtherSet40=1 1\n",
         [](const ConverterSettings& s) {
             EXPECT_EQ(s.rememberFolders, 0); // no stored folder: the current one, nothing remembered
             EXPECT_EQ(s.inputDir, "/cwd");
         }},
        // Texts whole, whatever their length; an agency longer than RUN BY holds is not taken.
        {"[SYSTEM]\nInputDIR=/" + std::string(4094, 'i') + "\nOutputDIR=/" + std::string(300, 'o') +
             "\nAgency=" + std::string(1000, 'a') + "\nUseLang=" + std::string(300, 'l') + "\n",
         [](const ConverterSettings& s) {
             EXPECT_EQ(s.inputDir, "/" + std::string(4094, 'i'));
             EXPECT_EQ(s.outputDir, "/" + std::string(300, 'o'));
             EXPECT_EQ(s.agency, "KavelGnss"); // longer than RUN BY holds: refused
             EXPECT_EQ(s.useLang, std::string(300, 'l'));
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testtools::WriteText(dir / "K.INI", c.text);
        ConverterSettings s;
        kvlapp::LoadSettings(dir / "K.INI", s, "/cwd");
        SCOPED_TRACE(c.text.substr(0, 80));
        c.check(s);
    }
}

TEST(Settings, ASaveIsReadBackAsItWas)
{
    TempDir dir;
    ConverterSettings s;
    s.fileType = 3;
    s.rinexType = 5;
    s.rinex3Format = 0;
    s.writeMode = 1;
    s.useLang = "English";
    s.signalStrength = 1;
    s.doppler = 0;
    s.autoDetect = 1;
    s.qualityCheck = 1;
    s.inputDir = "/data/in";
    s.outputDir = "/data/out";
    s.agency = "Agency";
    s.systemSets[5][kvlapp::kIrnss] = 0;
    s.rememberFolders = 1;
    s.antennaReferencePoint = 1;
    s.resample = 1;
    s.intervalIndex = 3;
    s.splitIndex = 4;
    s.elevationMask = 20;
    s.SetBandsFromMask(0x7FFF);
    kvlapp::SaveSettings(dir / "K.INI", s);
    const std::string text = testtools::ReadText(dir / "K.INI");
    EXPECT_NE(text.find("OtherSet40=1 0 1 2 0 1 3 0 4 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Band2=32767 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("SatSYS-5=126\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RinexSetNum=6\n"), std::string::npos) << text;

    ConverterSettings r;
    kvlapp::LoadSettings(dir / "K.INI", r, "/cwd");
    EXPECT_EQ(r.fileType, 3);
    EXPECT_EQ(r.rinexType, 5);
    EXPECT_EQ(r.rinex3Format, 0);
    EXPECT_EQ(r.writeMode, 1);
    EXPECT_EQ(r.useLang, "English");
    EXPECT_EQ(r.ObsTypeBits(), 0b1011);
    EXPECT_EQ(r.autoDetect, 1);
    EXPECT_EQ(r.qualityCheck, 1);
    EXPECT_EQ(r.inputDir, "/data/in");
    EXPECT_EQ(r.outputDir, "/data/out");
    EXPECT_EQ(r.agency, "Agency");
    EXPECT_EQ(r.systemSets[5][kvlapp::kIrnss], 0);
    EXPECT_EQ(r.systemSets[5][kvlapp::kGps], 1);
    EXPECT_EQ(r.antennaReferencePoint, 1);
    EXPECT_EQ(r.intervalIndex, 3);
    EXPECT_EQ(r.splitIndex, 4);
    EXPECT_EQ(r.elevationMask, 20);
    EXPECT_EQ(r.bandMask, 0x7FFFu);
}

// A settings file that cannot be read whole within the bounds of the files beside the program is taken as
// missing: the defaults, and a note that says why; never a read that waits for a writer or never ends. A
// save leaves such a file as it is.
TEST(Settings, AFileThatIsNoRegularFileOrTooLongGivesTheDefaultsAndANote)
{
    // Keys that would change the defaults, were the file read.
    const std::string keys = "[Rinex]\nRinexType=3\n[SYSTEM]\nAgency=Mine\n";
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* why;
    } const cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         "it is a FIFO, not a regular file"},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "it is a device, not a regular file"},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
         "it is a folder, not a regular file"},
        {"a file of 64 KiB and one byte",
         [&](const std::string& p) {
             ASSERT_TRUE(testtools::WriteText(p, keys + std::string(64 * 1024 + 1 - keys.size(), ';')));
         },
         "it holds more than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "K.INI";
        c.make(path);
        ConverterSettings s;
        EXPECT_EQ(kvlapp::LoadSettings(path, s, "/cwd"),
                  "the settings file " + path + " could not be read (" + c.why + "): the defaults are used");
        EXPECT_EQ(s.rinexType, 0);
        EXPECT_EQ(s.agency, "KavelGnss");
        EXPECT_EQ(s.inputDir, "/cwd");
        struct stat before {}, after {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        kvlapp::SaveSettings(path, s);
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    // Read or not there: no note.
    TempDir dir;
    ConverterSettings s;
    EXPECT_EQ(kvlapp::LoadSettings(dir / "K.INI", s, "/cwd"), "");
    ASSERT_TRUE(testtools::WriteText(dir / "K.INI", keys));
    EXPECT_EQ(kvlapp::LoadSettings(dir / "K.INI", s, "/cwd"), "");
    EXPECT_EQ(s.agency, "Mine");
}
