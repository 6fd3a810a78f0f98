#include "EditInfoRtcm.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <map>

#include "EditInfo.h"
#include "FileLists.h"
#include "GyBl.h"
#include "ReadGpsData.h"
#include "readraw/WeekText.h"

namespace kvlapp {

using SuperGrid::CItemInfo;

namespace {
int ColumnWidth(int i)
{
    return i == 3 ? 300 : 140;
}

// The type the record holds, so that OK without a change writes the record back as it was: OK writes the
// mode and the week, never the source field, which still says where the week came from when the file was
// first looked at.
int ShownWeekType(const RtcmWeekInfo& w)
{
    if (w.mode == 1)
        return CEditInfoRtcmCtrl::kFromData;
    if (IsLocalTimeWeek(w))
        return CEditInfoRtcmCtrl::kLocalDate;
    if (w.mode == 0 && w.week > 0)
        return CEditInfoRtcmCtrl::kTyped;
    if (w.source == -1)
        return CEditInfoRtcmCtrl::kFromData;
    return w.localDate == 1 ? CEditInfoRtcmCtrl::kLocalDate : CEditInfoRtcmCtrl::kFromData;
}
} // namespace

int GpsWeekOfDate(int year, int month, int day)
{
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long days = 365L * year + (year - 1980) / 4 - 722704;
    if (year % 4 == 0 && month <= 2)
        days -= 1;
    days += kDaysBefore[std::clamp(month, 1, 12) - 1] + day - 1;
    return static_cast<int>(days / 7);
}

int TodaysGpsWeek()
{
    // The computer's date taken as UTC.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    return GpsWeekOfDate(today.year(), today.month(), today.day());
}

bool IsLocalTimeWeek(const RtcmWeekInfo& week)
{
    return week.mode == 0 && week.localDate == 1;
}

std::vector<std::string> TakeTodaysWeeks(CGyBl& gybl, CReadGpsData& reader, const std::string& inputFolder,
                                         const std::vector<std::string>& names)
{
    const int today = TodaysGpsWeek();
    std::vector<std::string> failed;
    for (const std::string& name : names) {
        const auto entry = gybl.rtcmWeeks.find(name);
        if (entry == gybl.rtcmWeeks.end() || !IsLocalTimeWeek(entry->second) || entry->second.week == today)
            continue;
        entry->second.week = today;
        // The conversion reads the week from the file beside the recording: one not written would date it
        // by the week stored there before.
        if (reader.WriteHeadInfoRTCM(ResolveInFolder(inputFolder, name).c_str(), &entry->second) != 1)
            failed.push_back(name);
    }
    return failed;
}

CEditInfoRtcmCtrl::CEditInfoRtcmCtrl(CGyBl& gybl, QWidget* parent) : CDropDownGridCtrl(parent), gybl_(gybl)
{
    for (int i = 0; i < 3; ++i)
        names[i] = gybl.GetStringPart(11, i);
    SetEditableRange(2, 2);
}

int CEditInfoRtcmCtrl::WeekTypeOf(const std::string& name) const
{
    for (int i = 0; i < 3; ++i)
        if (names[i] == name)
            return i;
    return kNone;
}

void CEditInfoRtcmCtrl::OnCellEdited(CTreeItem* item, const SuperGrid::ListItem& typed)
{
    SuperGrid::ListItem edited = typed;
    if (edited.column == 2) {
        // A week still to come cannot be the data's.
        const int today = TodaysGpsWeek();
        const std::optional<int> week = dialogparts::TypedInteger(QString::fromStdString(edited.text));
        if (!week || *week < 1 || *week > today) {
            dialogparts::ShowRefusal(this, gybl_, dialogparts::Refusal(gybl_, dialogparts::kWholeNumberRange)
                                               .arg(QString::fromStdString(gybl_.GetStringPart(10, 2)),
                                                    QStringLiteral("1"), QString::number(today)));
            return;
        }
        edited.text = std::to_string(*week);
        // A week typed in is taken as typed: a row whose week came from the data or the date becomes a
        // typed week, rather than show a week that OK would drop. The week it already shows changes nothing.
        if (item && item->info && edited.text != item->info->GetSubItem(1))
            item->info->SetSubItemText(0, names[kTyped]);
    } else if (edited.column == 1 && item && item->info) {
        // The week a chosen type shows is the one OK keeps: today's for the local time, the record's for the
        // data (a typed week keeps the one shown).
        const auto entry = gybl_.rtcmWeeks.find(FileOf(*item->info));
        const int type = WeekTypeOf(edited.text);
        if (type == kLocalDate)
            item->info->SetSubItemText(1, std::to_string(TodaysGpsWeek()));
        else if (type == kFromData && entry != gybl_.rtcmWeeks.end())
            item->info->SetSubItemText(1, std::to_string(DataWeekOf(entry->first, entry->second)));
    }
    CDropDownGridCtrl::OnCellEdited(item, edited);
}

void CEditInfoRtcmCtrl::AppendFile(const std::string& name, const QString& shown, const RtcmWeekInfo& week,
                                   const std::string& refused)
{
    auto info = std::make_unique<CItemInfo>();
    info->image = 1;
    info->SetItemText(shown.toStdString());
    info->userValue = files_.size();
    files_.push_back(name);
    const int type = ShownWeekType(week);
    info->AddSubItemText(names[type]);
    // The week of the local time is today's, whatever day it was chosen; the week of the data theirs,
    // whatever a Week line beside it says.
    info->AddSubItemText(std::to_string(type == kLocalDate  ? TodaysGpsWeek()
                                        : type == kFromData ? DataWeekOf(name, week)
                                                            : week.week));
    if (ColumnCount() > 3)
        info->AddSubItemText(refused.empty() ? std::string()
                                             : dialogparts::Refusal(gybl_, dialogparts::kStoredRecordRefused)
                                                   .arg(Shown(refused))
                                                   .toStdString());
    info->SetControlType(0, CItemInfo::combobox);
    info->SetListData(0, std::vector<std::string>(names, names + 3));
    AppendRootItem(std::move(info));
}

CEditInfoRtcm::CEditInfoRtcm(QWidget* parent, CGyBl& gybl, CReadGpsData& reader,
                             const std::string& inputFolder)
    : QDialog(parent), gybl_(gybl), reader_(reader)
{
    grid_ = new CEditInfoRtcmCtrl(gybl, this);
    grid_->inputFolder = inputFolder;
    dialogparts::InsertColumns(grid_, gybl, 10, ColumnWidth);
    frame_ = dialogparts::BuildDialog(this, gybl, kDialogId, grid_, 349, 72, 194);
    // A stored record the conversion would refuse shows as no week here, and a week given for the file that
    // is still to come as its refusal: the row says so, and why, in a column of its own that is there only
    // then.
    std::map<std::string, std::string> refused;
    const std::string base =
        inputFolder.empty() || inputFolder.back() == '/' ? inputFolder : inputFolder + "/";
    const int today = TodaysGpsWeek();
    int widest = 0;
    for (auto& [name, week] : gybl_.rtcmWeeks) {
        if (!inputFolder.empty()) {
            const int dataWeek = reader_.DataWeek(ResolveInFolder(inputFolder, name));
            grid_->dataWeeks[name] = dataWeek;
            // A row of the week of the data holds theirs: no change of the user's, whatever a Week line said.
            if (dataWeek > 0 && ShownWeekType(week) == CEditInfoRtcmCtrl::kFromData)
                week.week = dataWeek;
        }
        std::string why =
            inputFolder.empty() ? std::string() : reader_.SidecarRefusal(ResolveInFolder(inputFolder, name));
        // The row is the file's: its sidecar is named without the folder.
        if (why.compare(0, base.size(), base) == 0)
            why.erase(0, base.size());
        if (why.empty() && week.mode == 0 && !IsLocalTimeWeek(week) && week.week > today)
            why = QString::fromStdString(gybl.PartOrBuiltIn(CGyBl::kWeekAfterString, 0))
                      .arg(QString::number(week.week), QString::number(today))
                      .toStdString();
        if (why.empty())
            continue;
        widest = std::max(
            widest, grid_->fontMetrics().horizontalAdvance(
                        dialogparts::Refusal(gybl, dialogparts::kStoredRecordRefused).arg(Shown(why))));
        refused[name] = std::move(why);
    }
    int added = 0;
    if (!refused.empty() && grid_->ColumnCount() == 3) {
        // The column as wide as what it says, within reason; the dialog grows by it as far as the screen
        // lets it, so that it is in view or scrolled to.
        added = std::clamp(widest + 24, ColumnWidth(3), 3 * ColumnWidth(3));
        grid_->InsertColumn(3, dialogparts::Refusal(gybl, dialogparts::kStoredRecordTitle),
                            SuperGrid::LVCFMT_LEFT, added);
    }
    dialogparts::FitToScreen(this, grid_, added);
    // Each file's row under its own name, shown as the input list shows it and in its order.
    std::vector<std::string> names = gybl_.inputFiles;
    for (const auto& entry : gybl_.rtcmWeeks)
        if (std::find(names.begin(), names.end(), entry.first) == names.end())
            names.push_back(entry.first);
    const std::vector<QString> shown = ShownNames(names);
    std::map<QString, std::string> rows;
    for (size_t i = 0; i < names.size(); ++i)
        if (gybl_.rtcmWeeks.count(names[i]))
            rows[shown[i]] = names[i];
    for (const auto& [text, name] : rows)
        grid_->AppendFile(name, text, gybl_.rtcmWeeks[name],
                          refused.count(name) ? refused[name] : std::string());
    dialogparts::FitFirstColumn(grid_);
}

void CEditInfoRtcm::accept()
{
    std::vector<std::string> stored;
    std::vector<dialogparts::Unstored> unstored;
    for (int i = 0; i < grid_->GetRootCount(); ++i) {
        const CItemInfo& info = *grid_->GetRootAt(i)->info;
        const std::string name = grid_->FileOf(info);
        const auto entry = gybl_.rtcmWeeks.find(name);
        if (entry == gybl_.rtcmWeeks.end())
            continue;
        RtcmWeekInfo& week = entry->second;
        const RtcmWeekInfo kept = week;
        switch (grid_->WeekTypeOf(info.GetSubItem(0))) {
        case CEditInfoRtcmCtrl::kLocalDate:
            // Taken anew for every row, and kept as that type: each conversion takes its own day's week.
            week.week = TodaysGpsWeek();
            week.mode = 0;
            week.localDate = 1;
            break;
        case CEditInfoRtcmCtrl::kTyped:
            week.week =
                dialogparts::TypedInteger(QString::fromStdString(info.GetSubItem(1))).value_or(week.week);
            week.mode = 0;
            week.localDate = 0;
            break;
        case CEditInfoRtcmCtrl::kFromData:
            week.week = grid_->DataWeekOf(name, week);
            week.minusOne = -1;
            week.mode = 1;
            week.localDate = 0;
            break;
        default: break; // a name of no week type: the entry stays as it is, and is still written
        }
        const std::string path = ResolveInFolder(grid_->inputFolder, name);
        // The conversion reads what is stored: a change that is not is told, with why, and the record stays
        // as it was.
        const bool changed = std::memcmp(&kept, &week, sizeof week) != 0;
        if (reader_.WriteHeadInfoRTCM(path.c_str(), &week) != 1) {
            if (changed) {
                week = kept;
                unstored.push_back({info.GetItemText(), reader_.LastMessage()});
            }
        } else if (changed) {
            stored.push_back(info.GetItemText());
        }
    }
    if (!dialogparts::RefuseUnstored(this, gybl_, stored, unstored))
        QDialog::accept();
}

} // namespace kvlapp
