// The UBX decoder. Built with UBX_OLDER_MESSAGE_SET it handles the smaller message set of the plug-in
// that the decoding core discovers.
#pragma once

#include <cstdint>
#include <map>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int kPageSlot = 256;
    static constexpr int kMaxPages = 5;
    static constexpr int32_t kPayloadOffset = 6;

    // The pages of one signal of one satellite until a whole set is present.
    struct PageRecord {
        int32_t sat = 0;
        uint8_t freqId = 0;
        int32_t pageCount = 0;
        int32_t pageLen[kMaxPages] = {};
        uint8_t pages[kMaxPages][kPageSlot] = {};
    };

    DeGnss();
    ~DeGnss() override = default;

    static int FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    static int CheckFrame(const uint8_t* frame, int32_t length, char* subName, int32_t* subId);
    int Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
               DecodeResultBlock* block);

    int32_t payloadOffset = kPayloadOffset;
    int32_t cursor = 0;
    std::map<int32_t, PageRecord> pageStore;
    std::map<int32_t, PageRecord> pageStore2;

private:
    // Each returns the DecoderData result; a message too short for its layout leaves resultCode 100.
    int NavPosEcef(ByteReader& r);
    int NavPosLlh(ByteReader& r);
    int NavDop(ByteReader& r);
    int NavPvt(ByteReader& r);
    int NavHpPosEcef(ByteReader& r);
    int NavHpPosLlh(ByteReader& r);
    int NavTimeGps(ByteReader& r);
    int NavTimeUtc(ByteReader& r);
    int NavSvInfo(ByteReader& r);
    int NavSat(ByteReader& r);
    int NavRelPosNed(ByteReader& r);
    int RxmRaw(ByteReader& r);
    int RxmRawx(ByteReader& r);
#ifndef UBX_OLDER_MESSAGE_SET
    int RxmSfrbx(ByteReader& r, const uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity,
                 int32_t* rawCount);
#endif
    int RxmEph(ByteReader& r);
    int Antenna(ByteReader& r, bool layoutA);
    int MonVer(ByteReader& r);
    int TimTm2(ByteReader& r);

    void TimeFromItow(uint32_t iTow, bool always);
    void CopyToSolution();
    void SolutionSatellites();
    void CompleteEpoch();
    int32_t ReferenceWeek() const;
    int32_t TenBitReferenceWeek() const;
#ifndef UBX_OLDER_MESSAGE_SET
    bool DecodePageSet(PageRecord& rec, int system);
    static bool IssuesAgree(const PageRecord& rec, int system);
#endif

    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    uint32_t optionBits_ = 0;
    // What a stream of navigation pages alone tells of its week: the week of its last Galileo or BDS
    // ephemeris (their week fields are whole), and whether it carries Galileo at all.
    int32_t pageWeek_ = 0;
    bool galileoPages_ = false;
};
