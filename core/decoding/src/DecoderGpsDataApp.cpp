// The core object: construction with its data files, destruction, input and switches.
#include "DecoderGpsDataApp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sstream>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

namespace {
// The constructor keeps at most this many characters of a path it is given.
constexpr size_t kMaxBasePath = 259;
// leap.sec fills at most this many values of the leap table; lines after that are not read.
constexpr int kMaxLeapValues = 99;
// Data lines are cut to this length before parsing, so the tail of a longer line is never parsed.
constexpr size_t kMaxDataLine = 254;
// A GLO.FRE first line this long or shorter, its newline counted, leaves the built-in frequency
// table as it stands.
constexpr size_t kMinGloFreLine = 48;

// A whole line as one number; false when anything but blanks surrounds it.
bool ParseDouble(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE)
        return false;
    // Trailing blanks, tabs and a carriage return are accepted, so "1.5\r" from a CRLF file parses
    // while "1.5x" fails.
    while (*end == ' ' || *end == '\t' || *end == '\r')
        ++end;
    return *end == 0;
}

// Unlike ParseDouble it accepts nothing after the digits: "7" parses, "7 " and "7a" fail.
bool ParseInt(const std::string& text, long& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtol(begin, &end, 10);
    return end != begin && *end == 0 && errno != ERANGE;
}

// A data file of the core's folder whole: 1, 0 when there is none, -1 when it could not be read (errno).
int ReadDataFile(const std::string& path, std::string& text)
{
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A missing file gives 0 so the built-in table stays; any other open error gives -1 with errno
    // set.
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // An interrupted read is retried rather than taken as the end or a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // close may change errno, so the read's errno is restored for the caller's message; at
            // end of file (n == 0) the caller does not look at it.
            const int error = errno;
            close(fd);
            errno = error;
            return n == 0 ? 1 : -1;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

std::string ReadLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    if (line.size() > kMaxDataLine)
        line.resize(kMaxDataLine);
    return line;
}
} // namespace

CDecoderGpsDataApp::CDecoderGpsDataApp(const char* givenPath)
{
    buildNumber = GetBuildDate();
    // Defaults are set before the data files are read, so a file overwrites them.
    decoderecords::InitOptions(settings);
    decoderecords::InitStatus(status);
    if (givenPath && *givenPath)
        basePath.assign(givenPath, strnlen(givenPath, kMaxBasePath));
    else
        basePath = platform::ModulePathOf(reinterpret_cast<const void*>(&GetBuildDate));
    baseFolder = platform::FolderOf(basePath);
    DeleteOldPlugins(baseFolder);
    ReadLeapFile();
    ReadGloFreFile();
    errorBuffer = std::make_unique<CBuffer>();
    binaryBuffer = std::make_unique<CBuffer>();
    nmeaBuffer = std::make_unique<CBuffer>();
    ClearStation();
    signalOptions = &SignalOptionMap;
}

CDecoderGpsDataApp::~CDecoderGpsDataApp()
{
    // The host must not start a call on this object once it frees it; a call still running finishes first.
    lock.Wait(platform::AutoResetEvent::kInfinite);
    for (auto& [type, d] : registry) {
        // Each instance is freed through its own FreeFun before its library is unloaded.
        if (d.instance && d.FreeFun)
            d.FreeFun(d.instance);
        if (d.module)
            platform::FreeLibraryHandle(d.module);
    }
    registry.clear();
    markBuffer.reset();
    binaryBuffer.reset();
    nmeaBuffer.reset();
    errorBuffer.reset();
    lock.Set();
    rtcm2.Unload();
}

// The data files are optional (without one the built-in table stands), but one that is there and cannot
// be read would change the output unseen: the object then fails.
bool CDecoderGpsDataApp::ReadDataFileOrFail(const char* name, std::string& text)
{
    const std::string path = baseFolder + name;
    const int r = ReadDataFile(path, text);
    // Only the first failure is kept in setupFailure.
    if (r < 0 && setupFailure.empty())
        setupFailure = path + " could not be read (" + std::strerror(errno) + ")";
    // Both a missing file (0) and a failed read (-1) give false, and the caller then keeps its
    // table.
    return r > 0;
}

void CDecoderGpsDataApp::ReadLeapFile()
{
    std::string text;
    if (!ReadDataFileOrFail("leap.sec", text))
        return;
    std::istringstream in(text);
    // The first two lines are skipped as a header.
    ReadLine(in);
    ReadLine(in);
    int stored = 0;
    // Lines that do not parse as one number are skipped without taking a slot.
    while (stored < kMaxLeapValues && in) {
        const std::string line = ReadLine(in);
        // Only a failed read with nothing in it ends the loop; a last line without a newline still
        // has text and is parsed.
        if (!in && line.empty())
            break;
        double value = 0;
        if (ParseDouble(line, value))
            settings.leap.dates[stored++] = value;
    }
}

void CDecoderGpsDataApp::ReadGloFreFile()
{
    std::string text;
    if (!ReadDataFileOrFail("GLO.FRE", text))
        return;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    // The newline counts as one character: a 48-character line with a newline passes the length
    // check, without one it does not.
    const bool hadEnd = !in.eof();
    if (line.size() > kMaxDataLine)
        line.resize(kMaxDataLine);
    if (line.size() + (hadEnd ? 1 : 0) <= kMinGloFreLine)
        return;
    // Slots without a field in the line stay 0 and still overwrite the table on the copy below.
    int8_t values[kGloSlots] = {};
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < kGloSlots && fields >> field; ++i) {
        long k = 0;
        // A malformed number leaves the whole table as it was.
        if (!ParseInt(field, k) || k < INT8_MIN || k > INT8_MAX)
            return;
        values[i] = static_cast<int8_t>(k);
    }
    // The table changes only after every field has parsed and fits an int8_t.
    std::memcpy(settings.options.gloFreqNo, values, sizeof values);
}

int CDecoderGpsDataApp::AppendData(const uint8_t* data, int32_t length)
{
    // Lengths below -1 are ignored and give 0 without taking the lock.
    if (length < -1)
        return 0;
    platform::EventLock guard(lock, platform::AutoResetEvent::kInfinite);
    // Length -1 resets the stream: both buffers, the type found, the left format, the frame runs
    // and the echo window.
    if (length == -1) {
        inputEnded_ = false;
        binaryBuffer->Clear();
        nmeaBuffer->Clear();
        status.typeId = 0;
        leftType_ = 0;
        framesInARow = longestRun = 0;
        echo = {};
        return 0;
    }
    if (length > 0 && data) {
        inputEnded_ = false;
        // Bytes are mirrored to the NMEA buffer only while its switch is on and no format is
        // known.
        const bool mirror = nmeaOn == 1 && status.typeId == 0;
        NoteAppend(mirror);
        if (binaryOn == 1)
            AppendTo(*binaryBuffer, data, static_cast<uint32_t>(length));
        if (mirror)
            AppendTo(*nmeaBuffer, data, static_cast<uint32_t>(length));
    }
    // Returns the binary buffer's length, also when nothing was appended.
    return static_cast<int>(binaryBuffer->GetLength());
}

void CDecoderGpsDataApp::AppendTo(CBuffer& buffer, const void* data, uint32_t count)
{
    // A short append leaves no error for the caller; it only marks the object.
    if (count != 0 && buffer.Append(data, count) != count)
        memoryFailed = true;
}

int32_t CDecoderGpsDataApp::NoteDecoderMemory(int32_t result)
{
    if (status.errorKind == ErrorNoMemory)
        memoryFailed = true;
    return result;
}

int CDecoderGpsDataApp::EndOfData()
{
    platform::EventLock guard(lock, platform::AutoResetEvent::kInfinite);
    // The flag holds until the next AppendData with data clears it.
    inputEnded_ = true;
    return 1;
}

int CDecoderGpsDataApp::SetDecoderNema0183(int enable, int enforceChecksum)
{
    bool cleared = false;
    {
        // Waits at most 10 for the lock; without it the buffer is not cleared but the switches
        // still change, and the call returns kWaitTimeout instead of enforceChecksum.
        platform::EventLock guard(lock, 10);
        if (guard.owned()) {
            nmeaBuffer->Clear();
            cleared = true;
        }
    }
    nmeaOn = enable;
    checksumOn = enforceChecksum;
    return cleared ? enforceChecksum : platform::AutoResetEvent::kWaitTimeout;
}

int CDecoderGpsDataApp::SetDecoderBin(int enable)
{
    bool cleared = false;
    {
        platform::EventLock guard(lock, 10);
        if (guard.owned()) {
            binaryBuffer->Clear();
            cleared = true;
        }
    }
    binaryOn = enable;
    // Gives 1 when the buffer was cleared, else enable, so a timed-out call with enable 1 looks
    // like success.
    return cleared ? 1 : enable;
}

int CDecoderGpsDataApp::SetDecoderKvlMark(int enable)
{
    // The mark buffer is created on the first call, without taking the lock.
    if (!markBuffer)
        markBuffer = std::make_unique<CBuffer>();
    markOn = enable;
    return enable;
}

int CDecoderGpsDataApp::ReadErrorBuf(char* text, int32_t* length, int keep)
{
    // Without capture nothing is read or cleared and the call gives 0.
    if (captureOn != 1)
        return 0;
    if (text && length) {
        const uint32_t have = errorBuffer->GetLength();
        const uint32_t want = *length > 0 ? static_cast<uint32_t>(*length) : 0;
        // Example: *length 100 with 40 bytes held reads 40 and sets *length to 40; a length of 0
        // or less reads nothing.
        const uint32_t n = want < have ? want : have;
        errorBuffer->Read(text, n, 0, 1);
        *length = static_cast<int32_t>(n);
    }
    if (!keep)
        errorBuffer->Clear();
    status.errorBufferSize = static_cast<int32_t>(errorBuffer->GetLength());
    return 1;
}

int CDecoderGpsDataApp::SetPassword(const uint8_t* key, int keyLength)
{
    // The length handed on never exceeds the key the plug-ins are given.
    if (!key || keyLength < 0)
        keyLength = 0;
    std::vector<uint8_t> copy(key, key + keyLength);
    // The key is passed with a trailing zero that keyLength does not count.
    copy.push_back(0);
    for (auto& [type, d] : registry) {
        if (!d.DecoderData)
            continue;
        // Each plug-in gets a fresh block; slot 6 stays null.
        DecodeResultBlock block{};
        block.slot[0] = &epoch;
        block.slot[1] = &eph;
        block.slot[2] = &nav;
        block.slot[3] = &msg;
        block.slot[4] = &status;
        block.slot[5] = &settings.options;
        block.slot[7] = &container;
        d.DecoderData(copy.data(), -1, keyLength, nullptr, nullptr, nullptr, &block, leapTable(), d.instance);
    }
    return 1;
}

int CDecoderGpsDataApp::GetDLLDescription(char* text, int index)
{
    if (!text)
        return -1;
    const int n = static_cast<int>(registry.size());
    const bool haveRtcm2 = rtcm2.Loaded() && rtcm2.GetDLLDescription;
    const bool haveNmea = nmea.Loaded() && nmea.GetDLLDescription;
    if (index == 0) {
        std::sprintf(text, "%-14s%s%d", "ZarovadAROD", dehub::kVersionStamp, buildNumber);
        // Index 0 returns n + 3 whether or not the RTCM 2 and NMEA plug-ins are there.
        return n + 3;
    }
    // Indexes 1 to n follow the registry in ascending type order.
    if (index >= 1 && index <= n) {
        auto it = registry.begin();
        std::advance(it, index - 1);
        const PluginDescriptor& d = it->second;
        std::sprintf(text, "%-14.*s%.*s %.*s", static_cast<int>(sizeof d.name - 1), d.name,
                     static_cast<int>(sizeof d.version - 1), d.version, static_cast<int>(sizeof d.messages - 1),
                     d.messages);
        return n + 2;
    }
    // Example with n = 3 and both side plug-ins loaded: index 4 is RTCM 2 and 5 is NMEA; without
    // RTCM 2, NMEA is index 4.
    int next = n + 1;
    if (haveRtcm2) {
        if (index == next) {
            rtcm2.GetDLLDescription(rtcm2.instance, text);
            return n + 2;
        }
        ++next;
    }
    if (haveNmea && index == next) {
        nmea.GetDLLDescription(nmea.instance, text);
        return n + 2 + (haveRtcm2 ? 1 : 0);
    }
    // Any other index gives -1 and leaves text unchanged.
    return -1;
}
