// Real RTCM 3 recordings through the decoding core, which finds the plug-in beside itself, assembled into
// epochs as a host does and compared with the observation files an independent decoder made of them.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "Rtcm3Harness.h"
#include "RtcmEncoder.h"
#include "core/DeHub.h"
#include "testsupport/DecodedRecords.h"
#include "testsupport/Rinex.h"

namespace {
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr double kWeek = testsupport::kSecondsPerWeek;

bool IsMsm(int32_t n)
{
    return n >= 1071 && n <= 1127 && n % 10 >= 1 && n % 10 <= 7 && n / 10 != 113;
}

// A core object fed with a recording in uneven pieces, run as a host runs it: every decoded MSM message
// is merged; an epoch is handed out when a message says it is the last of its epoch or when a message of
// another epoch arrives (the last one may be a message the plug-in does not decode).
class CoreHost {
public:
    // The first epoch of the recording, roughly: RTCM 3 carries no week.
    CoreHost(int32_t week, double secondsOfWeek, const char* basePath)
        : lastTime_(week * kWeek + secondsOfWeek)
    {
        EXPECT_EQ(GetGpsDataPointer(&core_, basePath, &status_, nullptr, nullptr, nullptr), 1);
    }
    ~CoreHost() { FreeDataPointer(core_); }

    void Run(const std::vector<uint8_t>& data)
    {
        DecodeResultBlock block{};
        size_t fed = 0, piece = 1;
        while (fed < data.size()) {
            const size_t n = std::min(piece, data.size() - fed);
            AppendData(core_, data.data() + fed, static_cast<int32_t>(n));
            fed += n;
            piece = piece * 7 % 4093 + 1;
            while (DeGnssData(core_, nullptr, nullptr, &block) != 0) {
                if (std::string(status_->statusText) == "Verify error ")
                    ++verifyErrors;
                if (status_->resultCode == ResultStandard)
                    Merge(block);
            }
            if (std::string(status_->statusText) == "Verify error ")
                ++verifyErrors;
        }
        Flush();
        typeId = status_->typeId;
    }

    std::vector<testsupport::DecodedEpoch> epochs;
    size_t messages = 0;
    size_t verifyErrors = 0;
    int32_t typeId = 0;

private:
    // The epoch time of a message as GPS seconds of week, and what the core adds to the message's own
    // time to get there (before it normalises the week).
    double GpsSecondsOfWeek(const RtcmMsgRecord& r, double& offset)
    {
        offset = 0;
        if (r.msm.system == SysBds)
            offset = 14;
        if (r.msm.system == SysGlonass) {
            int32_t leap = 0;
            int32_t week = static_cast<int32_t>(lastTime_ / kWeek);
            double sow = r.rtcm3.gloDayOfWeek * 86400.0 + r.rtcm3.msmEpochTime;
            GetLeapSec(core_, &week, &sow, 1, &leap);
            offset = r.rtcm3.gloDayOfWeek * 86400.0 - 10800 + leap;
        }
        return std::fmod(r.rtcm3.msmEpochTime + offset + 2 * kWeek, kWeek);
    }

    void Merge(DecodeResultBlock& block)
    {
        const auto* r = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
        if (!r || !IsMsm(r->rtcm3.messageNumber))
            return;
        ++messages;
        double offset = 0;
        const double sow = GpsSecondsOfWeek(*r, offset);
        // The week is the host's business: the one that puts the message nearest to the one before.
        double t = std::floor(lastTime_ / kWeek) * kWeek + sow;
        if (t - lastTime_ > kWeek / 2)
            t -= kWeek;
        else if (lastTime_ - t > kWeek / 2)
            t += kWeek;
        lastTime_ = t;
        if (open_ && std::fabs(t - openTime_) > 0.1)
            Flush();
        const bool last = r->msm.multipleMessage == 0;
        // The week of the message's own time scale, from which the core reaches t.
        const auto messageWeek =
            static_cast<int32_t>(std::lround((t - r->rtcm3.msmEpochTime - offset) / kWeek));
        CopyRtcmv3TOGnssData(core_, messageWeek, &block);
        open_ = true;
        openTime_ = t;
        if (last)
            Flush();
    }

    void Flush()
    {
        if (!open_)
            return;
        DecodeResultBlock b{};
        CopyRtcmv3TOGnssData(core_, -2, &b);
        GnssEpoch40* c = nullptr;
        CopyTOGnssEpoch40(core_, static_cast<const ObsEpoch*>(b.slot[DecodeResultBlock::SlotEpoch]), &c);
        if (c)
            epochs.push_back(testsupport::FromContainer(*c));
        CopyRtcmv3TOGnssData(core_, -1, &b);
        open_ = false;
    }

    void* core_ = nullptr;
    DecodeStatus* status_ = nullptr;
    double lastTime_; // GPS seconds since the start of GPS time
    bool open_ = false;
    double openTime_ = 0;
};

// Keeps the satellites of the given systems ("GRC") and the epochs that still have any.
template <typename Epoch> void KeepSystems(std::vector<Epoch>& epochs, const std::string& systems)
{
    for (Epoch& e : epochs)
        std::erase_if(e.sats, [&](const auto& s) { return systems.find(s.first[0]) == std::string::npos; });
    std::erase_if(epochs, [](const Epoch& e) { return e.sats.empty(); });
}

struct Recording {
    const char* file;
    const char* systems; // compared: the systems of the MSM messages in the recording
    size_t minValues;
    size_t edgeEpochs;      // partial epochs at the start and end that the reference leaves out
    bool skipFirst;         // the reference's first epoch lacks systems whose messages are all there
    bool rtcmOnly;          // the stream mixes formats: the core is to find the RTCM 3 plug-in alone
    const char* legacyOnly; // satellites that only messages not decoded here carry, left out
    size_t extraSats;       // satellites the reference lost and we keep
    const char* why;        // what is left out
};
void PrintTo(const Recording& r, std::ostream* os)
{
    *os << r.file;
}
} // namespace

class Rtcm3Recording : public ::testing::TestWithParam<Recording> {};

TEST_P(Rtcm3Recording, MatchesTheIndependentDecoder)
{
    const Recording& rec = GetParam();
    const std::string path = std::string(KVL_DATA_DIR) + "/rtcm3/" + rec.file;
    const std::string stem = path.substr(0, path.rfind('.'));
    const auto data = ReadFile(path);
    if (data.empty())
        GTEST_FAIL() << "missing recording " << path;
    auto reference = testsupport::ReadRinexObs(stem + ".ref.obs");
    ASSERT_FALSE(reference.epochs.empty());

    // RTCM 3 carries no week: the host gives it, here from the reference's first epoch.
    rtcmtest::RtcmOnlyFolder folder;
    const std::string basePath = rec.rtcmOnly ? folder.BasePath() : std::string();
    ASSERT_TRUE(!rec.rtcmOnly || !basePath.empty());
    CoreHost host(reference.epochs.front().week, reference.epochs.front().secondsOfWeek,
                  rec.rtcmOnly ? basePath.c_str() : nullptr);
    host.Run(data);
    if (!rec.rtcmOnly) {
        // A mixed stream holds false preambles, and the core looks for another format after long runs
        // of bytes that are no frame.
        EXPECT_EQ(host.typeId, 13);
        EXPECT_EQ(host.verifyErrors, 0u);
    }

    auto ours = host.epochs;
    KeepSystems(ours, rec.systems);
    KeepSystems(reference.epochs, rec.systems);
    if (*rec.legacyOnly)
        for (auto& e : reference.epochs)
            e.sats.erase(rec.legacyOnly);
    // The edges of a cut recording: the reference leaves out a first or last epoch whose messages
    // are not all there; ours keeps what arrived.
    const double first = reference.epochs.front().week * 604800.0 + reference.epochs.front().secondsOfWeek;
    const double last = reference.epochs.back().week * 604800.0 + reference.epochs.back().secondsOfWeek;
    const size_t before = ours.size();
    std::erase_if(ours, [&](const auto& e) {
        const double t = e.week * 604800.0 + e.secondsOfWeek;
        return t < first - 0.001 || t > last + 0.001;
    });
    EXPECT_LE(before - ours.size(), rec.edgeEpochs);
    if (rec.skipFirst) {
        ASSERT_FALSE(ours.empty());
        ours.erase(ours.begin());
        reference.epochs.erase(reference.epochs.begin());
    }
    testsupport::CompareOptions options;
    const auto report = testsupport::CompareObs(ours, reference.epochs, options);
    EXPECT_EQ(report.extraSats, rec.extraSats) << rec.why << "\n" << report.Text();
    EXPECT_EQ(report.Findings() - report.extraSats, 0u) << rec.why << "\n" << report.Text();
    EXPECT_GE(report.comparedValues, rec.minValues) << report.Text();
    std::printf("%s: %zu MSM messages, %zu epochs, %zu values compared\n", rec.file, host.messages,
                report.matchedEpochs, report.comparedValues);
}

INSTANTIATE_TEST_SUITE_P(
    Real, Rtcm3Recording,
    ::testing::Values(
        Recording{"20221213-010900.rtcm", "GREJC", 40000, 0, false, false, "", 0,
                  "NavIC MSM 1137 is not decoded"},
        Recording{"20190529hiroshima.rtcm", "EJC", 2000, 2, false, false, "", 0,
                  "GPS and SBAS come in legacy 1002, not decoded"},
        Recording{"20190120_1956_rover.023", "GREC", 80000, 0, false, false, "", 0, ""},
        // The recording starts after the GPS message of its first epoch; the reference keeps only SBAS
        // of that epoch.
        Recording{"rtcm3.2.log", "GRES", 7000, 0, true, false, "", 0, ""},
        // UBX and NMEA between the RTCM 3 frames: a core that also finds the UBX plug-in takes the
        // stream for UBX. At 23:14:32 the reference lacks the GPS and GLONASS satellites: a false
        // preamble in the UBX bytes before them (offset 0x78b3, length 794) covers their sound frames,
        // and the reference skips the whole false frame where the core resumes one byte after it.
        Recording{"ublox-zed-f9r.log", "GREC", 13000, 0, false, true, "", 18,
                  "18 satellites at 23:14:32 that the reference lost"},
        Recording{"pygpsdata-NTRIP-USCL00CHL0.log", "GRESC", 200, 0, false, false, "G31", 0,
                  "G31 comes only in legacy 1001-1004, not decoded"},
        // The reference keeps only BDS: it takes the pre-standard BDS time stamps (GPS time) for BDS time,
        // so its BDS epochs lie 14 s after the GPS ones, and it loses the rest. The host here does the
        // same, so the BDS epochs meet; the GPS, GLONASS and QZSS epochs have nothing to meet.
        Recording{"GMSD7_20121014.rtcm3", "C", 20000, 0, false, false, "", 0, "only BDS in the reference"}),
    [](const auto& info) {
        std::string n = info.param.file;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

// A frame whose CRC does not match is dropped with a verify error; the frames around it decode. The
// core reports the error of a call only when no later frame of the same call overwrites the status, so
// the next frame arrives after the damaged one has been checked.
TEST(Rtcm3ThroughCore, CorruptedCrcIsAVerifyError)
{
    rtcmtest::Msm m;
    m.number = 1074;
    m.signals = {2};
    rtcmtest::MsmSat sat;
    sat.id = 9;
    sat.range = 2.3e7;
    m.sats.push_back(sat);
    rtcmtest::MsmCell cell;
    cell.range = sat.range;
    cell.phase = rtcmtest::Cycles(sat.range, 1575420);
    m.cells.push_back(cell);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) {
        m.epochMs = 1000u * static_cast<uint64_t>(i + 1);
        frames.push_back(rtcmtest::Frame(rtcmtest::MsmBody(m)));
    }
    frames[1].back() ^= 0x01;

    void* core = nullptr;
    DecodeStatus* status = nullptr;
    ASSERT_EQ(GetGpsDataPointer(&core, nullptr, &status, nullptr, nullptr, nullptr), 1);
    DecodeResultBlock block{};
    std::vector<double> times;
    std::vector<std::string> texts;
    auto run = [&] {
        for (int i = 0; i < 20; ++i) {
            const int r = DeGnssData(core, nullptr, nullptr, &block);
            if (status->statusText[0])
                texts.push_back(status->statusText);
            if (r && status->resultCode == ResultStandard)
                times.push_back(static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg])
                                    ->rtcm3.msmEpochTime);
        }
    };
    AppendData(core, frames[0].data(), static_cast<int32_t>(frames[0].size()));
    AppendData(core, frames[1].data(), static_cast<int32_t>(frames[1].size()));
    AppendData(core, frames[2].data(), 2);
    run();
    EXPECT_EQ(status->typeId, 13);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Verify error "), texts.end());
    AppendData(core, frames[2].data() + 2, static_cast<int32_t>(frames[2].size() - 2));
    run();
    EXPECT_EQ(times, (std::vector<double>{1.0, 3.0}));
    FreeDataPointer(core);
}
