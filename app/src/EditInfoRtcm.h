// The RTCM week dialog: before RTCM 3 files convert, the user picks for each where its GPS week comes
// from (typed in, message 1013 or the ephemerides, or today's date); OK hands each week record to the
// reading library.
#pragma once

#include <QDialog>
#include <map>
#include <string>
#include <vector>

#include "readraw/ReadRawRecords.h"

#include "supergrid/SuperGridCtrl.h"

class QFrame;

namespace kvlapp {

class CGyBl;
class CReadGpsData;

// The GPS week of a calendar date, every year divisible by 4 counted as a leap year; dates before
// 1980-01-06 give week 0.
int GpsWeekOfDate(int year, int month, int day);
// The GPS week of the computer's date, taken as UTC.
int TodaysGpsWeek();
// A record of the type "week of the local time": the week it holds is that of the day it was last set.
bool IsLocalTimeWeek(const RtcmWeekInfo& week);
// Before a conversion: the records of the type "week of the local time" among names (map keys) take
// today's week, and those that change are handed to the reading library; the names whose week could not be
// stored.
std::vector<std::string> TakeTodaysWeeks(CGyBl& gybl, CReadGpsData& reader, const std::string& inputFolder,
                                         const std::vector<std::string>& names);

class CEditInfoRtcmCtrl : public SuperGrid::CDropDownGridCtrl {
public:
    enum WeekType { kTyped = 0, kFromData = 1, kLocalDate = 2, kNone = 3 };

    explicit CEditInfoRtcmCtrl(CGyBl& gybl, QWidget* parent);
    // The week type a name stands for; kNone when it names none.
    int WeekTypeOf(const std::string& name) const;
    // A typed week is stored only when it is a week from 1 to today's, and makes its row a typed week;
    // otherwise it is refused with a message and the row keeps what it held. A type chosen shows the week
    // OK keeps for it.
    void OnCellEdited(CTreeItem* item, const SuperGrid::ListItem& typed) override;
    // Appends the row of a file (its own name, its key in the week records), which shows its name as the
    // input list does, and in the fourth column, when there is one, why the conversion refuses the record
    // stored beside the file.
    void AppendFile(const std::string& name, const QString& shown, const RtcmWeekInfo& week,
                    const std::string& refused = {});
    // The key of the file of a row; empty for a row not appended as a file's.
    std::string FileOf(const SuperGrid::CItemInfo& row) const
    {
        return row.userValue < files_.size() ? files_[row.userValue] : std::string();
    }

    std::string names[6]; // the first three: the week type names
    std::string inputFolder;
    // The week each file's own data give (by its key), where they give one: what the week of the data
    // shows, and what OK keeps for it.
    std::map<std::string, int> dataWeeks;
    // The week a row of the week of the data shows and OK keeps: the data's own, else the record's.
    int DataWeekOf(const std::string& name, const RtcmWeekInfo& week) const
    {
        const auto at = dataWeeks.find(name);
        return at != dataWeeks.end() && at->second > 0 ? at->second : week.week;
    }

private:
    CGyBl& gybl_;
    std::vector<std::string> files_; // by the rows' userValue
};

class CEditInfoRtcm : public QDialog {
public:
    static constexpr int kDialogId = 133;

    // inputFolder: where the files are; a row whose stored record the reading library refuses says why.
    CEditInfoRtcm(QWidget* parent, CGyBl& gybl, CReadGpsData& reader, const std::string& inputFolder = {});
    CEditInfoRtcmCtrl& Grid() { return *grid_; }
    // OK: every entry's week record is set from its row and handed to the reading library.
    void accept() override;

private:
    CEditInfoRtcmCtrl* grid_;
    QFrame* frame_;
    CGyBl& gybl_;
    CReadGpsData& reader_;
};

} // namespace kvlapp
