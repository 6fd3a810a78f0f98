// The decoding-core object: one per byte stream a host decodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/Buffer.h"
#include "core/DeHub.h"
#include "framework/DecodeRecords.h"
#include "core/GnssEpoch40.h"
#include "framework/DeGnssComm.h"
#include "framework/PluginInterface.h"
#include "platform/Event.h"
#include "GenDecCryption.h"
#include "CoordTransform.h"
#include "../../writers/GenKvlRinex.h"

// Binding of an F-type stream decoder loaded from the host program's folder.
class CFTypeBinding {
public:
    CFTypeBinding() = default;
    virtual ~CFTypeBinding() { Unload(); }
    CFTypeBinding(const CFTypeBinding&) = delete;
    CFTypeBinding& operator=(const CFTypeBinding&) = delete;

    void Unload();
    bool Loaded() const { return module != nullptr && instance != nullptr; }

    void* module = nullptr;
    void* instance = nullptr;
    void* GetFunPointer = nullptr; // signature differs between the two plug-ins
    FreeFunPointerFn FreeFunPointer = nullptr;
    FTypeGetDLLVerFn GetDLLVer = nullptr;
    FTypeGetDLLDescriptionFn GetDLLDescription = nullptr;
    // Why a library of this name that is there could not be loaded; empty when it loaded or is missing.
    std::string failure;

protected:
    // Loads fileName + ".so" from the program's folder, binds the common exports and the decode export,
    // creates the instance and keeps the plug-in only when it answers the handshake value.
    bool Load(const char* fileName, const char* decodeExport, int32_t handshake, DecodeStatus* status,
              void** decodeFn);
};

class CDeNmea0183 : public CFTypeBinding {
public:
    CDeNmea0183();
    int32_t Decode(char* sentence, NmeaResult** result, RtcmMsgRecord* msg, int32_t optionFlag);
    DeNema0183Fn DeNema0183 = nullptr;
    // The bytes of the plug-in's record a host may read: a whole NmeaResultFull when the plug-in declares
    // that layout, else the flags word of NmeaResult; 0 without a plug-in.
    int32_t recordSize = 0;
};

class CDeRtcm23 : public CFTypeBinding {
public:
    int Load(DecodeStatus* status);
    DeRTCM23DataFn DeRTCM23Data = nullptr;
};

class CDecoderGpsDataApp : public CDeGnssComm {
public:
    static constexpr int kMaxFrame = 8192;
    static constexpr int kNameText = 20;

    explicit CDecoderGpsDataApp(const char* basePath);
    ~CDecoderGpsDataApp() override;

    // Plug-ins.
    // False when the plug-in folder could not be listed whole: what the core decodes would then depend on
    // a passing fault.
    bool LoadDecoderPlugins();
    static void DeleteOldPlugins(const std::string& folder);

    // Input and decoding.
    int AppendData(const uint8_t* data, int32_t length);
    // No more bytes follow until the next AppendData: a frame cut off at the end is dropped like a false
    // sync, so that frames after its sync are still found.
    int EndOfData();
    int DeGnssData(uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block);
    int SetDecoderNema0183(int enable, int enforceChecksum);
    int SetDecoderBin(int enable);
    int SetDecoderKvlMark(int enable);
    int ReadErrorBuf(char* text, int32_t* length, int keep);
    int SetPassword(const uint8_t* key, int keyLength);
    int GetDLLDescription(char* text, int index);

    // Detection and the frame engine.
    int DetectDataType(DecodeResultBlock* block);
    int ProbePlugin(const PluginDescriptor& d, DecodeResultBlock* block);
    int DecodeFrames(const PluginDescriptor& d, uint8_t* rawBuffer, int32_t* rawCapacity,
                     DecodeResultBlock* block);
    // Side channels.
    int DecodeNmea(CBuffer& buffer, NmeaResult** result, uint8_t* rawBuffer, int32_t* rawCapacity);
    int DropNmeaJunk(CBuffer& buffer);
    int FeedRtcm2(DecodeResultBlock* block);
    int ProbeRtcm2(DecodeResultBlock* block);
    int DecodeMarkFrames(const PluginDescriptor& d, uint8_t* rawBuffer, int32_t* rawCapacity,
                         DecodeResultBlock* block);
    // Epoch containers.
    void CopyTOGnssEpoch40(const ObsEpoch* e, GnssEpoch40** out);
    void CopySecondEpoch(const ObsEpoch* e, GnssEpoch40* destination);
    void AfterCompleteEpoch(DecodeResultBlock* block);
    int CopyTOGnssEpoch40Locked(const ObsEpoch* e, GnssEpoch40** out);
    // RTCM 3 epoch assembly; week or the commands -1 (clear) and -2 (signal bookkeeping).
    int CopyRtcmv3TOGnssData(int32_t week, DecodeResultBlock* block);
    void MergeLegacy(const RtcmObsPart& part, int32_t week, bool glonass);
    void MergeMsm(const RtcmObsPart& part, int32_t week);
    char timeErrorText[256] = {};

    // Members in the order of construction.
    CGenDecCryption cryption;
    CGenKvlRinex rinex;
    CDeNmea0183 nmea;
    CRTCM3CoordTransform transform;
    std::map<int32_t, double> rinexSettings;
    std::map<int32_t, double>* signalOptions = nullptr;
    GnssEpoch40 container;
    GnssEpoch40 container2;
    GnssEph eph{};
    DecodeStatus status{};
    OptionsWithLeapTable settings{}; // options with the leap-second table directly behind
    int32_t unmatchedLimit = 2048;
    int32_t undetectedLimit = 8192;
    int32_t errorBufferLimit = 64;
    NmeaResult* nmeaResult = nullptr;
    platform::AutoResetEvent lock{true};
    int32_t buildNumber = 0;
    int32_t verifyErrors = 0;
    // Frames of the format found that passed their checks one after the other, no check failed between,
    // and the longest such run since it was found: one call may pass a run and fail the frame behind it.
    int32_t framesInARow = 0;
    int32_t longestRun = 0;
    void CountFrame()
    {
        ++framesInARow;
        longestRun = std::max(longestRun, framesInARow);
    }
    int32_t captureOn = 0;
    std::unique_ptr<CBuffer> errorBuffer;
    std::unique_ptr<CBuffer> binaryBuffer;
    std::unique_ptr<CBuffer> nmeaBuffer;
    std::unique_ptr<CBuffer> markBuffer;
    int32_t markOn = 0;
    int32_t nmeaOn = 0;
    int32_t checksumOn = 1;
    int32_t binaryOn = 1;
    PluginDescriptor workDescriptor{};
    std::map<int32_t, PluginDescriptor> registry;
    int32_t nmeaRawCount = 0;
    int32_t frameRawCount = 0;
    CDeRtcm23 rtcm2;
    std::string basePath;   // the path given, or the core library's own file
    std::string baseFolder; // its folder, with the trailing '/'
    // Why the object cannot decode as its files say (a data file or plug-in there that could not be read or
    // loaded, a folder that could not be listed whole); empty when nothing failed.
    std::string setupFailure;
    // Memory could not be had for the object (its buffers, its records) or one of its plug-ins: bytes or
    // records were lost, and what it decodes or writes from then on is not the stream's whole content.
    bool memoryFailed = false;
    // Notes a decoder's call that left the status saying it could not have its memory; returns result.
    int32_t NoteDecoderMemory(int32_t result);

    DecodeOptions& options() { return settings.options; }
    double* leapTable() { return settings.leap.dates; }

    // While no format is known and the NMEA switch is on, received bytes go to both buffers. The
    // bytes the NMEA channel already saw then must not be passed on to it again when the frame engine
    // drops them after detection: this window of binary-buffer offsets marks them.
    struct NmeaEcho {
        bool active = false;     // mirroring since the first mirrored append of this detection phase
        bool broken = false;     // the two buffers stopped corresponding
        uint32_t unmirrored = 0; // binary bytes in front of the mirrored ones
        uint32_t from = 0;
        uint32_t to = 0;
        void Removed(uint32_t offset, uint32_t count);
    };
    NmeaEcho echo;

private:
    void NoteAppend(bool mirror);
    // Appends to a buffer of the object; bytes its pages could not take mark the object (memoryFailed).
    void AppendTo(CBuffer& buffer, const void* data, uint32_t count);
    void EndEchoPhase(uint32_t frameStart);
    // Removes bytes of the binary buffer and keeps the echo window in step.
    void RemoveBinary(uint32_t offset, uint32_t count);
    void ClearBinary();
    void ReadLeapFile();
    void ReadGloFreFile();
    // The data file of the core's folder into text: false when there is none or it failed (setupFailure).
    bool ReadDataFileOrFail(const char* name, std::string& text);
    void FillBlock(DecodeResultBlock* block);
    // Reports dropped bytes in the status record and, under capture, the error buffer.
    void ReportDropped(const uint8_t* bytes, uint32_t count, int32_t kind, const char* text);
    void CaptureError(const uint8_t* bytes, uint32_t count);
    // Passes the first count bytes of the binary buffer to the mark buffer and, with the NMEA switch on,
    // to the NMEA buffer; true when the NMEA buffer took them.
    bool PassOn(uint32_t count);
    void SetStatusText(const char* text);
    void SetFormatReport(const PluginDescriptor& d, const char* subName);
    // Finds the earliest frame start among the descriptor's patterns; false when none matches.
    bool FindFrameStart(const CBuffer& buffer, const PluginDescriptor& d, uint32_t& end, int& pattern) const;

    // Copies a candidate frame at s: header, then GetLen, then the rest; 0 frame, 1 need more, 2 bad.
    int CutFrame(const CBuffer& buffer, const PluginDescriptor& d, int p, uint32_t s, int32_t& n, int32_t& len);
    uint32_t detectedStart_ = 0;
    // The format left for bytes that fit none of its frames, until a format is found again: found again
    // behind them, its decoder goes on with what it holds (the epoch under way).
    int32_t leftType_ = 0;
    // Where the first candidate frame that waits for more bytes begins, while no format is known.
    uint32_t waitingFrom_ = UINT32_MAX;
    bool inputEnded_ = false;
    uint8_t frame_[kMaxFrame + 256]; // work area for one candidate frame
};

// An export's work on its object; without an object the export gives fallback. An exception (the standard
// library's when memory cannot be had) never reaches the host: it marks the object (memoryFailed) and the
// export gives fallback.
template <typename Fn> int GuardedExport(void* object, int fallback, Fn&& work) noexcept
{
    if (!object)
        return fallback;
    auto& app = *static_cast<CDecoderGpsDataApp*>(object);
    try {
        return work(app);
    } catch (...) {
        app.memoryFailed = true;
        return fallback;
    }
}
