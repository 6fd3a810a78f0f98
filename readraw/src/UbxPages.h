// Ephemerides from the navigation pages of a u-blox recording (RXM-SFRBX), which the plug-in build the
// core finds does not decode: the current build beside this library reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/DeGnssComm.h"

namespace readraw {

// File name of the u-blox plug-in build that decodes navigation pages.
extern const char* const kUbxPagesPlugin;

// The navigation pages of a UBX byte stream, fed in pieces of any size alongside the core's decoding, so
// that the file is read once. Pages need the recording's week to be dated: those that come before it is
// known (from the host or a time message of the stream) wait, however many, and are decoded when it is set.
class UbxPageReader {
public:
    // memoryLimit: page bytes kept in memory while they wait; those beyond wait in a temporary file.
    explicit UbxPageReader(const std::string& pluginPath, size_t memoryLimit = 8u << 20);
    ~UbxPageReader();
    UbxPageReader(const UbxPageReader&) = delete;
    UbxPageReader& operator=(const UbxPageReader&) = delete;

    bool Ready() const;
    // Whether pages that waited in the temporary file could not be read back: they are lost.
    bool Failed() const;
    // The week of the recording; the first call with a week above 0 decodes the pages that waited for it.
    void SetWeek(int32_t week, std::vector<GnssEph>& out);
    void Feed(const uint8_t* data, size_t n, std::vector<GnssEph>& out);
    // At the end of the stream: whatever still waits is decoded with the week known by then; without one,
    // the plug-in dates the pages from their own Galileo and BDS weeks, else from today's date.
    void Finish(std::vector<GnssEph>& out);

private:
    class Decoder;
    std::unique_ptr<Decoder> decoder_;
};

// Every ephemeris the plug-in at pluginPath hands out for the UBX frames of the file at path, in order;
// empty when the plug-in or the file cannot be opened. defaultWeek is the week of the recording.
std::vector<GnssEph> UbxPageEphemerides(const std::string& pluginPath, const std::string& path,
                                        int32_t defaultWeek);

// The pages of the whole file at path fed to the reader and finished, the ephemerides appended to out;
// `between` is called after each piece read. False when the file could not be read to its end or pages
// that waited were lost.
bool ReadUbxPages(UbxPageReader& reader, const std::string& path, std::vector<GnssEph>& out,
                  const std::function<void()>& between = {});

// Whether the bytes are whole u-blox frames (their checksums right) and NMEA sentences one after the other,
// from a frame or sentence that starts within the first `lead` bytes to the end, where one may be cut off:
// a stretch of a u-blox log, whatever of it the core's decoder took.
bool UbxThroughout(const uint8_t* data, size_t n, size_t lead);

// The plug-in's full path in the folder of the library that holds this code.
std::string UbxPagesPluginPath();

} // namespace readraw
