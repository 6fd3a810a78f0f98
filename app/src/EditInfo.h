// The header-information dialog: one row per raw file whose header the reading library read, with the
// station name, measured height and measuring method editable and the antenna height recomputed by the
// library after every change; OK hands every changed header to the library.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "supergrid/SuperGridCtrl.h"

class QFrame;
struct RawFileHeaderRecord;

namespace kvlapp {

class CGyBl;
class CReadGpsData;

constexpr int kMethodCount = 6;

class CDispDataCheck : public SuperGrid::CDropDownGridCtrl {
public:
    CDispDataCheck(CGyBl& gybl, CReadGpsData& reader, QWidget* parent);

    // Stores the edit, then recomputes the row's antenna height from its measured height and method; a
    // station name or measured height the RINEX header cannot keep is refused with a message instead.
    void OnCellEdited(CTreeItem* item, const SuperGrid::ListItem& typed) override;
    // 0 to 5, or kMethodCount when the text names no method.
    int MethodIndex(const std::string& name) const;
    // The name of a method byte; empty for a byte that names no method.
    std::string MethodName(int method) const;

    std::string methodNames[kMethodCount];

private:
    // Why the edit is refused, empty when it is taken (a measured height then as the cell shows it).
    QString Refused(SuperGrid::ListItem& edited) const;
    CGyBl& gybl_;
    CReadGpsData& reader_;
};

class CEditInfo : public QDialog {
public:
    static constexpr int kDialogId = 130;

    CEditInfo(QWidget* parent, CGyBl& gybl, CReadGpsData& reader);
    CDispDataCheck& Grid() { return *grid_; }
    // OK: every changed header is written back through the reading library; when one cannot be stored, its
    // record stays as it was, the others are stored, a message names both (the unstored with why), and the
    // dialog stays open.
    void accept() override;

private:
    void FillGrid();

    QFrame* frame_;
    CDispDataCheck* grid_;
    CGyBl& gybl_;
    CReadGpsData& reader_;
};

// What the two header dialogs share.
namespace dialogparts {
// Five white images 16 x 5 pixels: the rows' images, whose width is the indent step.
QImage RowImages();
// A rectangle of the dialog template in pixels (dialog units of an 8-point font).
QRect DialogUnits(int x, int y, int width, int height);
// A window's size within the screen it opens on (the owner's, else the primary screen): at most the screen's
// room, whatever the size wanted.
QSize WithinScreen(const QWidget* owner, QSize wanted);
// Builds the dialog's buttons and frame, places the grid on the frame and gives the dialog its texts.
QFrame* BuildDialog(QDialog* dialog, CGyBl& gybl, int dialogId, SuperGrid::CSuperGridCtrl* grid, int width,
                    int okX, int cancelX);
// Gives a dialog built so its size within the screen, wider by extraWidth for a column added to its grid: what
// the screen cannot hold is taken from the grid, whose scroll bars reach the rest, and OK and Cancel stay
// under it, inside the dialog.
void FitToScreen(QDialog* dialog, SuperGrid::CSuperGridCtrl* grid, int extraWidth = 0);
// The grid's columns: the parts of a string while they are not empty, each with its width.
void InsertColumns(SuperGrid::CSuperGridCtrl* grid, CGyBl& gybl, int stringId, int (*width)(int index));
// Column 0 fits its contents; then the grid draws again.
void FitFirstColumn(SuperGrid::CSuperGridCtrl* grid);
// A number as typed: blanks around it, a sign, digits with a decimal point or comma; nothing for any other
// text (a number is never made of its leading digits).
std::optional<double> TypedNumber(const QString& text);
// A whole number as typed, with blanks around it and a sign; nothing for any other text or beyond 32 bits.
std::optional<int> TypedInteger(const QString& text);
// The characters of a text that a RINEX header cannot hold (it takes printable ASCII only), each once.
QString NotInRinexHeader(const QString& text);
// Strings of the refusals, by part: see the built-in table. Parts 0 and 1 (refusals that did not name their
// field) are no longer shown; they keep their places, so that language files written before still match.
enum RefusalText {
    kMetresRange = 2,
    kWholeNumberRange,
    kNotRinexCharacters,
    kRinexFieldLength,
    kAgencyField,
    kMaskField,
    kNotStored,
    kStoredRows,
    kNotStoredBecause,
    kLeftOutOfHeaders,
    kStoredRecordTitle,
    kStoredRecordRefused,
    kFolderNotEntered,
    kPathCut,
    kSettingNotUsed,
    kOkButton,
};
// The part in the chosen language; the built-in one where a language file written before lacks it.
QString Refusal(const CGyBl& gybl, RefusalText part);
// A warning in a box whose button is in the chosen language.
void Warn(QWidget* parent, const CGyBl& gybl, const QString& title, const QString& text);
// A refused edit's message, shown once the editor has closed; the cell keeps what it held.
void ShowRefusal(QWidget* parent, const CGyBl& gybl, const QString& text);
// A row whose changes could not be stored beside its file: the name as the dialog shows it, and why.
struct Unstored {
    std::string shown;
    std::string why;
};
// After OK stored what it could: when a row could not be stored, the message names the rows stored (which
// Cancel then keeps) and each row not stored with why, and the dialog stays open. False when every row was
// stored.
bool RefuseUnstored(QWidget* dialog, const CGyBl& gybl, const std::vector<std::string>& stored,
                    const std::vector<Unstored>& unstored);
// A zero-terminated text field as a string, never read beyond the field.
std::string FieldText(const char* field, size_t size);
} // namespace dialogparts

} // namespace kvlapp
