// The NMEA plug-in's result block as a host reads it: the flags head that the core knows, then one
// group per sentence kind. A group keeps its values until a later sentence of its kind overwrites it;
// only the flags word is cleared per sentence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/PluginInterface.h"

// An element of the satellites-in-view list.
struct NmeaSatRecord {
    int32_t sat; // as sent (GSV), or the internal number ($DUZO,GSI)
    int32_t elevation; // degrees
    int32_t azimuth;   // degrees
    int32_t status;    // -1 when not given
    double strength[3]; // dB-Hz; -1 when not given
};

struct NmeaResultFull : NmeaResult {
    struct {
        int32_t hour, minute;
        double second;
        double latitude, longitude; // degrees, unsigned; the letters give the sign
        double altitude;
        char ns, ew;
        int32_t quality;
        int32_t satellites;
        double hdop;
        double geoidSeparation;
        double age;
        char station[24];
    } gga{};
    struct {
        char mode;
        int32_t fixType;
        double pdop, hdop, vdop;
        int32_t count;
        std::vector<int32_t> prns;
    } gsa{};
    struct {
        int32_t inView;
        std::vector<NmeaSatRecord> sats;
    } gsv{};
    struct {
        int32_t year, month, day, hour, minute;
        double second;
    } zda{};
    struct {
        int32_t hour, minute;
        double second;
        double rms, semiMajor, semiMinor, orientation, latError, lonError, altError;
    } gst{};
    struct {
        double courseTrue, courseMagnetic, knots, kmh;
    } vtg{};
    struct {
        int32_t hour, minute;
        double second;
        int32_t year, month, day;
        char status;
        double latitude;
        char ns;
        double longitude;
        char ew;
        double knots;
        double course;
    } rmc{};
    struct {
        int32_t hour, minute;
        double second;
        double latitude;
        char ns;
        double longitude;
        char ew;
    } gll{};
    struct {
        int32_t year, month, day, hour, minute;
        double second;
        double latitude, longitude; // radians, signed
        double altitude;
        int32_t status;
        int32_t satellites;
        double values[7]; // fields 10 to 16: three DOP and four accuracy values
        double geoidSeparation;
        double age;
        char station[24];
    } pst{};
    struct {
        int32_t hour, minute;
        double second;
        double latitude, longitude; // radians, signed
        double height;
        char station[20];
        int32_t first, second2;
    } bsi{};
    std::vector<std::string> fields; // the last sentence split at its commas
};

// The layout number a plug-in whose record is a whole NmeaResultFull declares through GetResultLayout, with
// sizeof(NmeaResultFull). A change to the record's fields takes a new number.
constexpr int32_t kNmeaResultFullLayout = 181113;

// Flag bits of the sentence kinds.
enum NmeaFlag : uint32_t {
    NmeaGga = 0x1,
    NmeaGsa = 0x2,
    NmeaGsv = 0x4,
    NmeaZda = 0x8,
    NmeaGst = 0x10,
    NmeaVtg = 0x20,
    NmeaRmc = 0x40,
    NmeaGll = 0x80,
    NmeaXxx = 0x100,
    NmeaPtnl = 0x200,
    NmeaDuzo = 0x400,
    NmeaDuzoPst = 0x800,
    NmeaDuzoGsi = 0x1000,
    NmeaDuzoBsi = 0x2000,
    NmeaParh = 0x4000, // "PARH" or "PPARH"
    NmeaDuzoTpi = 0x8000,
    NmeaDuzoTri = 0x10000,
    NmeaPpnfo = 0x20000,
    NmeaPashr = 0x40000,
    NmeaUnknown = 0x80000000,
};
