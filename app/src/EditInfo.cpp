/*
 * Builds the header-information dialog: a grid with one row per header record in
 * gybl.headerRecords, where edits are checked cell by cell, and on OK each changed record is
 * written back through the reader. The dialogparts helpers size the dialog in dialog units, fit it
 * to the screen, take column titles from the string set, read typed numbers and word refusals.
 * CDispDataCheck refuses values the RINEX header cannot keep and works out the antenna height
 * again from the measured height and method; CEditInfo fills the grid and stores the changed rows,
 * staying open while any is refused.
 */
#include "EditInfo.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "FileLists.h"
#include "GyBl.h"
#include "ReadGpsData.h"
#include "platform/Paths.h"

namespace kvlapp {

using SuperGrid::CItemInfo;

namespace dialogparts {

QImage RowImages()
{
    // One white strip, 88 by 5 pixels, given to the grid as its row images.
    QImage bitmap(88, 5, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    return bitmap;
}

QRect DialogUnits(int x, int y, int width, int height)
{
    // Integer scaling, 3/2 across and 13/8 down: the dialog's 599 by 197 becomes 898 by 320 (898.5
    // and 320.1 cut), and an OK button at 167,176 sized 50 by 14 lands at 250,286 sized 75 by 22.
    return QRect(x * 3 / 2, y * 13 / 8, width * 3 / 2, height * 13 / 8);
}

QSize WithinScreen(const QWidget* owner, QSize wanted)
{
    // The owner's screen, or the primary one without an owner; with no screen at all the wanted
    // size is kept.
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        return wanted.boundedTo(screen->availableGeometry().size());
    return wanted;
}

QFrame* BuildDialog(QDialog* dialog, CGyBl& gybl, int dialogId, SuperGrid::CSuperGridCtrl* grid, int width,
                    int okX, int cancelX)
{
    // The built-in caption is Chinese; the English file that comes with the program holds "Info Edit".
    dialog->setWindowTitle(QString::fromUtf8("信息编辑"));
    dialog->setFixedSize(DialogUnits(0, 0, width, 197).size());
    auto* ok = new QPushButton(QString::fromUtf8("确定"), dialog);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), dialog);
    ok->setGeometry(DialogUnits(okX, 176, 50, 14));
    cancel->setGeometry(DialogUnits(cancelX, 176, 50, 14));
    ok->setDefault(true);
    SetControlId(ok, 1);
    SetControlId(cancel, 2);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The frame only marks the grid's place.
    auto* frame = new QFrame(dialog);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    // For width 599 the frame is 7,7,585,156 in dialog units, 10,11,877,253 in pixels; the grid
    // takes exactly that place.
    frame->setGeometry(DialogUnits(7, 7, width - 14, 156));
    grid->SetupImageLists(RowImages());
    grid->SetGridLines(true);
    ApplyDialogTexts(gybl, dialog, dialogId);
    grid->setGeometry(frame->geometry());
    frame->hide();
    return frame;
}

void FitToScreen(QDialog* dialog, SuperGrid::CSuperGridCtrl* grid, int extraWidth)
{
    // Example: wanted 898 wide on a screen 800 wide leaves a lack of 98, so the grid loses 98
    // pixels and a button at x 594 moves to 594*800/898, that is 529.
    const QSize wanted = dialog->size() + QSize(extraWidth, 0);
    const QSize size = WithinScreen(dialog->parentWidget(), wanted);
    const QSize lack = wanted - size;
    dialog->setFixedSize(size);
    grid->resize(grid->width() + extraWidth - lack.width(), grid->height() - lack.height());
    // The buttons keep their places in proportion to the dialog's width, under the grid.
    for (QPushButton* button : dialog->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        button->move(button->x() * size.width() / wanted.width(), button->y() - lack.height());
}

void InsertColumns(SuperGrid::CSuperGridCtrl* grid, CGyBl& gybl, int stringId, int (*width)(int index))
{
    // Columns go on until the string set gives an empty part; a column already at that index is
    // deleted and inserted again, so titles are replaced in place.
    for (int i = 0;; ++i) {
        std::string title = gybl.GetStringPart(stringId, i);
        if (title.empty())
            break;
        // Titles are cut to 199 characters.
        QString shown = QString::fromStdString(title).left(199);
        if (i < grid->ColumnCount())
            grid->DeleteColumn(i);
        grid->InsertColumn(i, shown, SuperGrid::LVCFMT_LEFT, width(i));
    }
}

void FitFirstColumn(SuperGrid::CSuperGridCtrl* grid)
{
    grid->SetColumnWidth(0, -1);
    // The width the grid settled on is read back and set again as a fixed value, then drawing is
    // switched on.
    grid->SetColumnWidth(0, grid->GetColumnWidth(0));
    grid->setUpdatesEnabled(true);
}

std::optional<double> TypedNumber(const QString& text)
{
    // Accepts a signed number with a dot or comma as decimal mark, such as "1,5", ".5" or "5.";
    // exponents, thousands marks and empty text are refused.
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    QString number = text.trimmed();
    if (!kNumber.match(number).hasMatch())
        return std::nullopt;
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    // The C locale keeps the reading apart from the system's: " 1,25 " becomes "1,25", then
    // "1.25", then 1.25.
    const double value = QLocale::c().toDouble(number, &ok);
    // A value too large to be finite, such as a few hundred digits, is refused like text that is
    // no number.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<int> TypedInteger(const QString& text)
{
    static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]+$"));
    const QString number = text.trimmed();
    bool ok = false;
    // A sign and digits only; text that matches but overflows int, such as "99999999999", fails in
    // toInt and gives no value.
    const int value = kInteger.match(number).hasMatch() ? QLocale::c().toInt(number, &ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString NotInRinexHeader(const QString& text)
{
    QString refused;
    // Each character outside printable ASCII, space to tilde, is listed once in the order first
    // met: "Zürich, Zürich" gives "ü", and a tab is refused too.
    for (const char32_t c : text.toStdU32String())
        if (c < 0x20 || c > 0x7E) {
            const QString one = QString::fromUcs4(&c, 1);
            if (!refused.contains(one))
                refused += one;
        }
    return refused;
}

QString Refusal(const CGyBl& gybl, RefusalText part)
{
    return QString::fromStdString(gybl.PartOrBuiltIn(CGyBl::kRefusalString, part));
}

void Warn(QWidget* parent, const CGyBl& gybl, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    // The OK button takes its text from the same refusal strings as the message.
    box.button(QMessageBox::Ok)->setText(Refusal(gybl, kOkButton));
    box.exec();
}

void ShowRefusal(QWidget* parent, const CGyBl& gybl, const QString& text)
{
    // Not while the editor reports: the box would take the focus from an editor still closing.
    QTimer::singleShot(0, parent, [parent, &gybl, text] { Warn(parent, gybl, parent->window()->windowTitle(), text); });
}

bool RefuseUnstored(QWidget* dialog, const CGyBl& gybl, const std::vector<std::string>& stored,
                    const std::vector<Unstored>& unstored)
{
    // Nothing refused: false, so the caller closes the dialog.
    if (unstored.empty())
        return false;
    QStringList lines;
    if (!stored.empty()) {
        QStringList names;
        for (const std::string& name : stored)
            names << QString::fromStdString(name);
        // The rows stored before a refusal are named on one line first, then one line per refused
        // row, with its reason when there is one.
        lines << Refusal(gybl, kStoredRows).arg(names.join(QStringLiteral(", ")));
    }
    for (const Unstored& row : unstored)
        lines << (row.why.empty() ? Refusal(gybl, kNotStored).arg(QString::fromStdString(row.shown))
                                  : Refusal(gybl, kNotStoredBecause)
                                        .arg(QString::fromStdString(row.shown), Shown(row.why)));
    ShowRefusal(dialog, gybl, lines.join(QLatin1Char('\n')));
    return true;
}

std::string FieldText(const char* field, size_t size)
{
    // Reads up to the first zero byte, or all size bytes when the field fills its place without
    // one.
    return std::string(field, strnlen(field, size));
}

} // namespace dialogparts

using namespace dialogparts;

namespace {
// The header of a row: the row's userValue is its place among the headers read.
RawFileHeaderRecord* RecordOf(CGyBl& gybl, const CItemInfo& row)
{
    // A row whose userValue is past the records read has no record; callers then leave it alone.
    return row.userValue < gybl.headerRecords.size() ? &gybl.headerRecords[row.userValue] : nullptr;
}

// The station name field holds 259 bytes and its zero; a longer name is cut at a character boundary.
void StoreStation(RawFileHeaderRecord& record, const std::string& station)
{
    size_t n = std::min(station.size(), sizeof record.stationName - 1);
    // Steps back over UTF-8 continuation bytes: 258 ASCII bytes followed by a two-byte "é" gives n
    // 259, whose byte continues that character, so n becomes 258 and the "é" is left out whole.
    while (n > 0 && n < station.size() && (static_cast<unsigned char>(station[n]) & 0xC0) == 0x80)
        --n;
    // The field is zeroed first, so no byte of a longer old name stays after the new one.
    std::memset(record.stationName, 0, sizeof record.stationName);
    std::memcpy(record.stationName, station.data(), n);
}

std::string Fixed4(double value)
{
    // Four decimals, as the grid shows heights: 1.5 becomes "1.5000".
    return QString::asprintf("%.4f", value).toStdString();
}

int ColumnWidth(int i)
{
    // Pixel widths by column: the file name and antenna 120, version 100, path 110, offsets 500,
    // column 9 300, and 60 for the others.
    switch (i) {
    case 0:
    case 4: return 120;
    case 5: return 100;
    case 7: return 110;
    case 8: return 500;
    case 9: return 300;
    default: return 60;
    }
}

// Sub-items of a row.
enum { kStation, kHeight, kMeasured, kMethod, kAntenna, kVersion, kReceiver, kPath, kOffsets };

// What the RINEX header keeps: MARKER NAME holds 60 characters, ANTENNA: DELTA H/E/N a height in F14.4.
constexpr int kMarkerNameLength = 60;
constexpr double kMaxHeight = 999999999.9999;

// A cell's number as the dialog stored it; the record's value, whole, for a cell that still shows it (the
// cell holds four decimals of a height written by hand with more) or holds no number.
double CellNumber(const std::string& text, double kept)
{
    // Example: a record height of 1.23456 shows as "1.2346", so that text gives back 1.23456, not
    // the rounded 1.2346.
    if (text == Fixed4(kept))
        return kept;
    return TypedNumber(QString::fromStdString(text)).value_or(kept);
}
} // namespace

CDispDataCheck::CDispDataCheck(CGyBl& gybl, CReadGpsData& reader, QWidget* parent)
    : CDropDownGridCtrl(parent), gybl_(gybl), reader_(reader)
{
    // The method names come from string part 4, one per method index, and are matched as they
    // stand by MethodIndex.
    for (int j = 0; j < kMethodCount; ++j)
        methodNames[j] = gybl.GetStringPart(4, j);
    SetEditableRange(1, 1);
    SetSecondEditableRange(3, 3);
}

int CDispDataCheck::MethodIndex(const std::string& name) const
{
    for (int j = 0; j < kMethodCount; ++j)
        if (methodNames[j] == name)
            return j;
    // kMethodCount means no method has that name; with equal names the first index wins.
    return kMethodCount;
}

std::string CDispDataCheck::MethodName(int method) const
{
    // An index outside the list gives empty text, so its cell shows no method.
    return method >= 0 && method < kMethodCount ? methodNames[method] : std::string();
}

QString CDispDataCheck::Refused(SuperGrid::ListItem& edited) const
{
    // Returns empty text when the cell is accepted; for the measured height it may also rewrite
    // edited.text.
    const QString typed = QString::fromStdString(edited.text);
    const QString field = QString::fromStdString(gybl_.GetStringPart(3, edited.column));
    // Grid columns are sub-item index plus one, since column 0 holds the file name.
    if (edited.column == kStation + 1) {
        if (const QString refused = NotInRinexHeader(typed); !refused.isEmpty())
            return Refusal(gybl_, kNotRinexCharacters).arg(field, refused);
        // The length is counted in UTF-16 units, after only printable ASCII has passed, so it
        // counts characters.
        if (typed.size() > kMarkerNameLength)
            return Refusal(gybl_, kRinexFieldLength).arg(field, QString::number(kMarkerNameLength));
    } else if (edited.column == kMeasured + 1) {
        const std::optional<double> value = TypedNumber(typed);
        // "-1" and "1e3" are refused, and so is 1000000000; "1,5" passes and is stored as
        // "1.5000".
        if (!value || *value < 0 || *value > kMaxHeight)
            return Refusal(gybl_, kMetresRange)
                .arg(field, QStringLiteral("0"), QString::number(kMaxHeight, 'f', 4));
        edited.text = Fixed4(*value + 0.0); // -0 shown as 0
    }
    return {};
}

void CDispDataCheck::OnCellEdited(CTreeItem* item, const SuperGrid::ListItem& typed)
{
    // A value the header cannot keep as typed is refused with a word; the cell keeps what it held.
    SuperGrid::ListItem edited = typed;
    if (const QString refusal = Refused(edited); !refusal.isEmpty()) {
        ShowRefusal(this, gybl_, refusal);
        return;
    }
    CTreeItem* row = GetRootAt(edited.row);
    // The antenna height is worked out again only from a measured height or method that changed: one the
    // user did not touch (given by hand beside the file) stays through an edit of another cell.
    const bool givesHeight = edited.column == kMeasured + 1 || edited.column == kMethod + 1;
    // Compared before the base class stores the cell, which would make the old and new text equal.
    const bool changed = row && edited.column >= 1 && row->info->GetSubItem(edited.column - 1) != edited.text;
    // The accepted text, possibly rewritten by Refused, is what the cell keeps.
    CSuperGridCtrl::OnCellEdited(item, edited);
    if (!row || !givesHeight || !changed)
        return;
    CItemInfo& info = *row->info;
    RawFileHeaderRecord* record = RecordOf(gybl_, info);
    if (!record)
        return;
    // A text that names no method leaves the record's method as it is: only 0 to 5 are methods.
    const int method = MethodIndex(info.GetSubItem(kMethod));
    if (method < kMethodCount)
        record->antenna.method = static_cast<uint8_t>(method);
    const double measured = CellNumber(info.GetSubItem(kMeasured), record->measuredHeight);
    // The reader works the height out from the measured height and the record's antenna, method
    // included, and the height cell shows it with four decimals.
    const double height = reader_.GetAntHight(measured, &record->antenna);
    info.SetSubItemText(kHeight, Fixed4(height));
    RefreshRowTexts(row);
    RedrawRow(edited.row);
}

CEditInfo::CEditInfo(QWidget* parent, CGyBl& gybl, CReadGpsData& reader)
    : QDialog(parent), gybl_(gybl), reader_(reader)
{
    // The grid exists before the columns are inserted and the dialog is built around it.
    grid_ = new CDispDataCheck(gybl, reader, this);
    InsertColumns(grid_, gybl, 3, ColumnWidth);
    // Dialog 599 units wide, OK at 167 and Cancel at 396 units.
    frame_ = BuildDialog(this, gybl, kDialogId, grid_, 599, 167, 396);
    FitToScreen(this, grid_);
    FillGrid();
}

void CEditInfo::FillGrid()
{
    for (const RawFileHeaderRecord& r : gybl_.headerRecords) {
        auto info = std::make_unique<CItemInfo>();
        info->image = 1;
        // The record's index in headerRecords, read back by RecordOf.
        info->userValue = static_cast<uint64_t>(&r - gybl_.headerRecords.data());
        info->SetItemText(Shown(FieldText(r.fileName, sizeof r.fileName)).toStdString());
        info->AddSubItemText(FieldText(r.stationName, sizeof r.stationName));
        info->AddSubItemText(Fixed4(r.antennaHeight));
        info->AddSubItemText(Fixed4(r.measuredHeight));
        info->AddSubItemText(grid_->MethodName(r.antenna.method));
        info->AddSubItemText(FieldText(r.antenna.type, sizeof r.antenna.type));
        const std::string version = FieldText(r.versionText, sizeof r.versionText);
        // A record with no version text shows its number with two decimals: 2.1 becomes "2.10".
        info->AddSubItemText(version.empty() ? QString::asprintf("%4.2f", r.formatVersion).toStdString()
                                             : version);
        info->AddSubItemText(FieldText(r.receiverNumber, sizeof r.receiverNumber));
        info->AddSubItemText(Shown(FieldText(r.path, sizeof r.path)).toStdString());
        info->AddSubItemText(QString::asprintf("R=%6.4f H=%6.4f L1U=%6.4f  L2U=%6.4f ", r.antenna.r,
                                               r.antenna.h, r.antenna.l1Up, r.antenna.l2Up)
                                 .toStdString());
        info->SetControlType(kMethod, CItemInfo::combobox);
        std::vector<std::string> offered;
        // The method list offers only the methods whose bit is set: offeredMethods 5, bits 0 and
        // 2, offers the first and third names.
        for (int j = 0; j < kMethodCount; ++j)
            if (r.antenna.offeredMethods & (1u << j))
                offered.push_back(grid_->methodNames[j]);
        info->SetListData(kMethod, std::move(offered));
        grid_->AppendRootItem(std::move(info));
    }
    FitFirstColumn(grid_);
}

void CEditInfo::accept()
{
    std::vector<std::string> stored;
    std::vector<Unstored> unstored;
    for (int i = 0; i < grid_->GetRootCount(); ++i) {
        const CItemInfo& info = *grid_->GetRootAt(i)->info;
        RawFileHeaderRecord* record = RecordOf(gybl_, info);
        if (!record)
            continue;
        const int named = grid_->MethodIndex(info.GetSubItem(kMethod));
        // A method cell that names no method keeps the record's method.
        const int method = named < kMethodCount ? named : record->antenna.method;
        const std::string& station = info.GetSubItem(kStation);
        const double height = CellNumber(info.GetSubItem(kHeight), record->antennaHeight);
        const double measured = CellNumber(info.GetSubItem(kMeasured), record->measuredHeight);
        // Heights count as changed only beyond 0.0001, so the four decimals a cell shows do not
        // make a change alone.
        const bool changed = station != FieldText(record->stationName, sizeof record->stationName) ||
                             method != record->antenna.method ||
                             std::fabs(height - record->antennaHeight) > 0.0001 ||
                             std::fabs(measured - record->measuredHeight) > 0.0001;
        if (!changed)
            continue;
        // A copy to put back when the record cannot be written.
        const RawFileHeaderRecord kept = *record;
        StoreStation(*record, station);
        record->antennaHeight = height;
        record->measuredHeight = measured;
        record->antenna.method = static_cast<uint8_t>(method);
        // A path longer than the record holds is cut, and could name another file: the changes of a file
        // that the record does not name whole are not stored, nor are those its folder or name cannot take.
        const std::string path = FieldText(record->path, sizeof record->path);
        const std::string name = FieldText(record->fileName, sizeof record->fileName);
        // Example: path "/data/a.kvl" and name "a.kvl" give folder 6 with '/' before it, whole; a
        // path cut to "/data/a.k" does not end with the name, so the row is refused.
        const size_t folder = path.size() - std::min(path.size(), name.size());
        const bool whole =
            path.compare(folder, std::string::npos, name) == 0 && (folder == 0 || path[folder - 1] == '/');
        if (!whole) {
            *record = kept;
            unstored.push_back(
                {info.GetItemText(),
                 Refusal(gybl_, kPathCut).arg(QString::number(sizeof record->path - 1)).toStdString()});
        } else if (reader_.WriteHeadInfo(record->path, record) != 1) {
            *record = kept;
            unstored.push_back({info.GetItemText(), reader_.LastMessage()});
        } else {
            stored.push_back(info.GetItemText());
        }
    }
    // Rows already written stay written; with any refused row the dialog stays open and lists
    // both.
    if (!RefuseUnstored(this, gybl_, stored, unstored))
        QDialog::accept();
}

} // namespace kvlapp
