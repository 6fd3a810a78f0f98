// The dialogs that the main dialog opens on demand: RINEX settings, folder picker, header information and
// RTCM weeks. Each returns what its caller takes back.
#pragma once

#include <QString>

#include <string>

#include "Settings.h"

class QWidget;

namespace kvlapp {

class CGyBl;
class CReadGpsData;

// What the RINEX settings dialog shows and edits.
struct RinexSetValues {
    std::string agency;
    int elevationCheck = 0;
    int elevationMask = kDefaultElevationMask;
    int antennaReferencePoint = 0;
    int pseudorange = 0, carrierPhase = 0, doppler = 0, signalStrength = 0;
    int qualityCheck = 0;
    int bands[kBandCount] = {}; // bit order of the band mask
};

// RINEX settings; true when the user pressed OK (values then hold the choice).
bool RunRinexSettingsDialog(QWidget* parent, CGyBl& gybl, RinexSetValues& values);
// The chosen folder's path, byte for byte; empty when the user cancelled.
std::string PickFolder(QWidget* parent, CGyBl& gybl, const std::string& startFolder, const QString& title);
// Header information of gybl.headerRecords; OK writes changed headers back through the reader.
bool RunHeaderInfoDialog(QWidget* parent, CGyBl& gybl, CReadGpsData& reader);
// Week records of gybl.rtcmWeeks for the files of inputFolder; OK stores them through the reader.
bool RunRtcmWeekDialog(QWidget* parent, CGyBl& gybl, CReadGpsData& reader, const std::string& inputFolder);

} // namespace kvlapp
