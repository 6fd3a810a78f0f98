// The RINEX settings dialog, the header-information dialog and the RTCM week dialog, the last two on real
// recordings through the real reading library: what they change reaches the converted RINEX.
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "EditInfo.h"
#include "EditInfoRtcm.h"
#include "FileLists.h"
#include "FolderPicker.h"
#include "GridUserPath.h"
#include "GyBl.h"
#include "KvltoRinexSet.h"
#include "ReadGpsData.h"
#include "SubDialogs.h"
#include "platform/Ini.h"

using namespace kvlapp;

namespace {

const QString kData = QStringLiteral(KVL_DATA_DIR);

// A copy of a recording in a folder of the test's own.
QString CopyRecording(const QTemporaryDir& dir, const QString& relative)
{
    const QString source = kData + "/" + relative;
    const QString target = dir.filePath(QFileInfo(source).fileName());
    if (!QFile::exists(source) || !QFile::copy(source, target))
        return {};
    return target;
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Global state with the built-in texts; its language file goes to the test's folder.
void ChineseTexts(CGyBl& gybl, const QTemporaryDir& dir)
{
    gybl.programFolder = dir.path().toStdString() + "/";
    gybl.languageName = "Chinese";
    gybl.notChinese = 0;
    gybl.LoadStrings();
}

// Converts a raw file into RINEX 3.04 in out; the observation file's text.
QString Convert(CReadGpsData& reader, const QString& raw, const QString& out)
{
    QDir().mkpath(out);
    const std::string folder = out.toStdString() + "/";
    reader.ClearData(0);
    reader.SetPrintRinexMode(folder.c_str(), 0xFFE, 22, 0, 0);
    if (reader.ReadData(raw.toStdString().c_str(), 0) != 1)
        return {};
    reader.PrintRinex(folder.c_str(), 0, 0xFFE, 22, 0, 0, "KAVEL GNSS 4.0", "");
    for (const QString& name : QDir(out).entryList(QDir::Files))
        if (name.endsWith("O.rnx"))
            return QString::fromLatin1(Bytes(out + "/" + name));
    return {};
}

QString HeaderLine(const QString& rinex, const QString& label)
{
    for (const QString& line : rinex.split('\n'))
        if (line.mid(60).trimmed() == label)
            return line.left(60);
    return {};
}

// Global state with the English language file that comes with the program.
void EnglishTexts(CGyBl& gybl, const QTemporaryDir& dir)
{
    const QString file = "L_RINEX_English.INI";
    QFile::copy(QFileInfo(KVL_PROGRAM).absolutePath() + "/" + file, dir.filePath(file));
    ChineseTexts(gybl, dir);
    gybl.languageName = "English";
    gybl.notChinese = 1;
    gybl.LoadStrings();
}

// The built-in texts or the English file's.
void Texts(CGyBl& gybl, const QTemporaryDir& dir, bool chinese)
{
    if (chinese)
        ChineseTexts(gybl, dir);
    else
        EnglishTexts(gybl, dir);
}

// Shows a dialog as the main dialog's commands do and waits until it takes the keyboard.
bool ShowActive(QDialog& dialog)
{
    dialog.show();
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog);
}

void ClickOk(QDialog& dialog)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->isDefault())
            QTest::mouseClick(button, Qt::LeftButton);
}

// A copy of an RTCM 3 recording without its ephemeris messages (1019, 1020, 1042, 1044 to 1046): the
// week of its epochs can come only from the week dialog.
QString WithoutEphemerides(const QTemporaryDir& dir, const QString& relative)
{
    const QByteArray in = Bytes(kData + "/" + relative);
    QByteArray out;
    for (qsizetype i = 0; i < in.size();) {
        const auto byte = [&](qsizetype k) { return static_cast<uint8_t>(in[i + k]); };
        const qsizetype length =
            i + 5 < in.size() && byte(0) == 0xD3 ? ((byte(1) & 3) << 8 | byte(2)) + 6 : 1;
        if (length == 1 || i + length > in.size()) {
            out.append(in[i++]);
            continue;
        }
        const int type = byte(3) << 4 | byte(4) >> 4;
        if (type != 1019 && type != 1020 && type != 1042 && !(type >= 1044 && type <= 1046))
            out.append(in.mid(i, length));
        i += length;
    }
    const QString target = dir.filePath("noeph-" + QFileInfo(relative).fileName());
    QFile f(target);
    if (in.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        return {};
    return target;
}

// The GPS weeks of a RINEX observation file's epochs.
std::set<int> EpochWeeks(const QString& rinex)
{
    std::set<int> weeks;
    for (const QString& line : rinex.split('\n')) {
        if (!line.startsWith('>'))
            continue;
        const QStringList f = line.mid(2).split(' ', Qt::SkipEmptyParts);
        const QDate date(f[0].toInt(), f[1].toInt(), f[2].toInt());
        weeks.insert(int(QDate(1980, 1, 6).daysTo(date) / 7));
    }
    return weeks;
}

// What part of a cell shows, read from its pixels: the text whole, or a beginning of it with "..." after it,
// or "..." alone, each drawn whole and ending inside the part; "" when the part holds no ink; nothing when
// the picture is none of these (a letter or the ellipsis cut, or hidden past the part's right edge). part:
// the cell's rectangle (in the cell's own coordinates) without its grid lines, and without the focus frame
// and the drop-down button where the cell has them; pen: the colour of the text. *origin: where the text
// begins in the cell.
std::optional<QString> ShownText(SuperGrid::CSuperGridCtrl& grid, int row, int column, const QString& whole,
                                 const QRect& part, const QColor& pen, int* origin)
{
    const QRect cell = grid.visualRect(grid.model()->index(row, column));
    const QImage shot = grid.viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = shot.pixel(part.topLeft());
    // The text drawn from x on the part's background, on a picture wide enough for all of it.
    auto picture = [&](const QString& text, int x) {
        QPixmap pixmap(cell.width() + 4000, cell.height());
        pixmap.fill(QColor(background));
        QPainter painter(&pixmap);
        painter.setFont(grid.font());
        painter.setPen(pen);
        painter.drawText(QRect(x, 0, 4000, cell.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter.end();
        return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The first and last columns with ink among the rows of the part, from x on.
    auto ink = [&](const QImage& image, int from, int to) {
        std::pair<int, int> found(-1, -1);
        for (int x = from; x <= to; ++x)
            for (int y = part.top(); y <= part.bottom(); ++y)
                if (image.pixel(x, y) != background) {
                    found = {found.first < 0 ? x : found.first, x};
                    break;
                }
        return found;
    };
    const int shotInk = ink(shot, part.left(), part.right()).first;
    if (shotInk < 0)
        return QString();
    std::vector<QString> candidates = {whole};
    for (qsizetype k = whole.size() - 1; k >= 0; --k)
        candidates.push_back(whole.left(k) + "...");
    for (const QString& text : candidates) {
        const QImage probe = picture(text, 0);
        const int x = shotInk - ink(probe, 0, probe.width() - 1).first;
        const QImage drawn = picture(text, x);
        if (ink(drawn, 0, drawn.width() - 1).second <= part.right() && drawn.copy(part) == shot.copy(part)) {
            *origin = x;
            return text;
        }
    }
    return std::nullopt;
}

// Drags the right edge of a column's header as a user does, until the column is width pixels wide.
bool DragColumnWidth(SuperGrid::CSuperGridCtrl& grid, int column, int width)
{
    QHeaderView* header = grid.header();
    QWidget* window = header->window();
    const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                      header->height() / 2);
    const QPoint to = edge + QPoint(width - header->sectionSize(column), 0);
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, header->viewport()->mapTo(window, edge));
    QTest::mouseMove(window->windowHandle(), header->viewport()->mapTo(window, to));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, header->viewport()->mapTo(window, to));
    QApplication::processEvents();
    return header->sectionSize(column) == width;
}

// Scrolls a grid whose first column fills the view as a user does, a click on the right arrow of its scroll
// bar at a time, until the column is in view (with `endOnly`, its right end: a column wider than the view).
bool ScrollToColumn(SuperGrid::CSuperGridCtrl& grid, int column, bool endOnly = false)
{
    QScrollBar* bar = grid.horizontalScrollBar();
    for (int i = 0; i < 1000; ++i) {
        const QRect cell = grid.visualRect(grid.model()->index(0, column));
        if ((endOnly || cell.left() >= 0) && cell.right() < grid.viewport()->width())
            return true;
        if (!bar->isVisible() || bar->value() == bar->maximum())
            return false;
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    }
    return false;
}

// Answers the message boxes the dialogs show, as a user does (Enter), keeping their texts: a box runs its
// own loop, so it is looked for from a timer.
struct MessageAnswerer {
    QStringList texts;
    QTimer timer;
    MessageAnswerer()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        timer.start();
    }
    // The texts of the boxes shown by now, with time for one to come.
    QStringList Shown()
    {
        QTest::qWait(100);
        return texts;
    }
};

CReadGpsData& Reader()
{
    static CReadGpsData reader(KVL_PROGRAM, [](const std::string& text) { qWarning("%s", text.c_str()); });
    return reader;
}

} // namespace

class HeaderDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void settingsDialog_data();
    void settingsDialog();
    void settingsTextsFromLanguageFile();
    void settingsTypedByUser_data();
    void settingsTypedByUser();
    void gpsWeekOfDate_data();
    void gpsWeekOfDate();
    void headerDialogByUser_data();
    void headerDialogByUser();
    void headerRowsAndBounds();
    void handWrittenHeightKept_data();
    void handWrittenHeightKept();
    void changesThatCannotBeStoredAreRefused();
    void okSaysWhichRowsItStoredAndWhichNot();
    void weekRows_data();
    void weekRows();
    void weekDialogByUser_data();
    void weekDialogByUser();
    void cellTextsWholeOrEndInEllipsis_data();
    void cellTextsWholeOrEndInEllipsis();
    void folderPickerByUser_data();
    void folderPickerByUser();
    void folderPickerWithinTheScreen_data();
    void folderPickerWithinTheScreen();
    void folderPickerInNaturalOrder_data();
    void folderPickerInNaturalOrder();
    void dialogsWithinTheScreen_data();
    void dialogsWithinTheScreen();
    void screenshots();
};

void HeaderDialogsTest::settingsDialog_data()
{
    QTest::addColumn<QString>("agency");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("untick");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("values back") << "KAVEL"
                                 << "15" << -1 << true;
    QTest::newRow("B2A unticked") << ""
                                  << "13" << 15 << true;
    QTest::newRow("agency of 20") << QString(20, 'A') << "13" << 0 << true;
    QTest::newRow("agency of 21 refused") << QString(21, 'A') << "13" << -1 << false;
    QTest::newRow("mask no integer refused") << "X"
                                             << "1.5" << -1 << false;
}

void HeaderDialogsTest::settingsDialog()
{
    QFETCH(QString, agency);
    QFETCH(QString, mask);
    QFETCH(int, untick);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    CGyBl gybl;
    ChineseTexts(gybl, dir);
    CKvltoRinexSet dialog(nullptr, gybl);
    for (int bit = 0; bit < kBandCount; ++bit)
        dialog.values.bands[bit] = 1;
    dialog.values.pseudorange = 1;
    dialog.OnInitDialog();
    QVERIFY(dialog.BandBox(15)->isChecked());
    dialog.AgencyEdit()->setText(agency);
    dialog.MaskEdit()->setText(mask);
    if (untick >= 0)
        dialog.BandBox(untick)->setChecked(false);
    dialog.open();
    // A refusal shows the platform's message; it is closed for the test.
    QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    dialog.accept();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.isVisible(), !accepted);
    if (!accepted) {
        QCOMPARE(dialog.values.agency, std::string());
        return;
    }
    QCOMPARE(QString::fromStdString(dialog.values.agency), agency);
    QCOMPARE(dialog.values.elevationMask, mask.toInt());
    QCOMPARE(dialog.values.pseudorange, 1);
    for (int bit = 0; bit < kBandCount; ++bit)
        QCOMPARE(dialog.values.bands[bit], bit == untick ? 0 : 1);
}

// The language file gives the dialog its texts, never its values: the agency and the mask stay the caller's.
void HeaderDialogsTest::settingsTextsFromLanguageFile()
{
    QTemporaryDir dir;
    CGyBl gybl;
    ChineseTexts(gybl, dir);
    gybl.languageName = "English";
    gybl.notChinese = 1;
    const std::string file = gybl.LanguageFilePath();
    platform::WriteProfileString(file, "String132", "IDC132_1034", "Pseudorange");
    platform::WriteProfileString(file, "String132", "IDC132_1031", "STALE");
    platform::WriteProfileString(file, "String132", "IDC132_1059", "45");
    CKvltoRinexSet dialog(nullptr, gybl);
    dialog.values.agency = "KAVEL";
    dialog.values.elevationMask = 10;
    dialog.OnInitDialog();
    QCOMPARE(dialog.AgencyEdit()->text(), QString("KAVEL"));
    QCOMPARE(dialog.MaskEdit()->text(), QString("10"));
    const auto boxes = dialog.findChildren<QCheckBox*>();
    QVERIFY(std::any_of(boxes.begin(), boxes.end(), [](QCheckBox* b) { return b->text() == "Pseudorange"; }));
    QCOMPARE(platform::GetProfileString(file, "String132", "IDC132_1031", "", 100), std::string("STALE"));
}

void HeaderDialogsTest::settingsTypedByUser_data()
{
    QTest::addColumn<bool>("chinese"); // the built-in texts, else the English file
    QTest::addColumn<QString>("agency");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("kept");        // the mask taken
    QTest::addColumn<QString>("refusal"); // the message shown, empty for none
    auto row = [](const char* name, bool chinese, const QString& agency, const char* mask, int kept,
                  const QString& refusal) {
        QTest::newRow(name) << chinese << agency << QString(mask) << kept << refusal;
    };
    // Every refusal names its field and what it takes.
    const QString range = "Elevation mask: please enter a whole number from 0 to 50.";
    const QString rangeZh = "高度角：请输入0到50之间的整数。";
    const QString ascii = "Agency: a RINEX header holds only printable ASCII characters (space to ~), not: ";
    const QString length = "Agency: a RINEX header holds at most 20 characters here.";
    const QString lengthZh = "机构：RINEX文件头此处最多容纳20个字符。";
    row("mask 15", false, "KAVEL", "15", 15, "");
    row("mask  20 ", false, "KAVEL", " 20 ", 20, "");
    row("mask 0", false, "KAVEL", "0", 0, "");
    row("mask 50, no agency", false, "", "50", 50, "");
    row("mask 1.5", false, "KAVEL", "1.5", 0, range);
    row("mask 5,5", false, "KAVEL", "5,5", 0, range);
    row("mask abc", false, "KAVEL", "abc", 0, range);
    row("mask 12abc", false, "KAVEL", "12abc", 0, range);
    row("mask -5", false, "KAVEL", "-5", 0, range);
    row("mask -1", false, "KAVEL", "-1", 0, range);
    row("mask 51", false, "KAVEL", "51", 0, range);
    row("agency 测站一", false, "测站一", "15", 0, ascii + "测站一");
    row("agency Zürich", false, "Zürich", "15", 0, ascii + "ü");
    row("agency of 21", false, QString(21, 'A'), "15", 0, length);
    // Blanks around the agency are dropped, as the settings file reads it back.
    row("agency  AB ", false, "  AB  ", "15", 15, "");
    row("agency of 20 among blanks", false, " " + QString(20, 'A') + " ", "15", 15, "");
    row("mask 0 in Chinese", true, "KAVEL", "0", 0, "");
    row("mask 50 in Chinese", true, "KAVEL", "50", 50, "");
    row("mask 5,5 in Chinese", true, "KAVEL", "5,5", 0, rangeZh);
    row("mask abc in Chinese", true, "KAVEL", "abc", 0, rangeZh);
    row("mask -5 in Chinese", true, "KAVEL", "-5", 0, rangeZh);
    row("agency Zürich in Chinese", true, "Zürich", "15", 0,
        "机构：RINEX文件头只能容纳可打印的ASCII字符（空格到~），不能容纳：ü");
    row("agency of 21 in Chinese", true, QString(21, 'A'), "15", 0, lengthZh);
}

// The RINEX settings dialog typed into as a user does: the values taken, or a message in the chosen language
// with the dialog left open and nothing taken; the labels in that language.
void HeaderDialogsTest::settingsTypedByUser()
{
    QFETCH(bool, chinese);
    QFETCH(QString, agency);
    QFETCH(QString, mask);
    QFETCH(int, kept);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    CGyBl gybl;
    Texts(gybl, dir, chinese);
    CKvltoRinexSet dialog(nullptr, gybl);
    dialog.values.agency = "OLD";
    dialog.values.elevationMask = 10;
    dialog.OnInitDialog();
    QVERIFY(ShowActive(dialog));
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (ControlId(label) == 1038)
            QCOMPARE(label->text(), chinese ? QString::fromUtf8("机构") : QString("Agency"));
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (ControlId(box) == 1032)
            QCOMPARE(box->text().trimmed(), chinese
                                                ? QString::fromUtf8("检查 L1/L2 B1/B2 R1/R2，删除高度角 <")
                                                : QString("Check L1/L2 B1/B2 R1/R2 Delete SV ElEV <"));
    for (auto [edit, text] : {std::pair{dialog.AgencyEdit(), agency}, std::pair{dialog.MaskEdit(), mask}}) {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        gridpath::TypeText(edit, text);
    }
    MessageAnswerer messages;
    ClickOk(dialog);
    QCOMPARE(messages.Shown(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(dialog.isVisible(), !refusal.isEmpty());
    QCOMPARE(QString::fromStdString(dialog.values.agency),
             refusal.isEmpty() ? agency.trimmed() : QString("OLD"));
    QCOMPARE(dialog.values.elevationMask, refusal.isEmpty() ? kept : 10);
}

void HeaderDialogsTest::gpsWeekOfDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("week");
    QTest::newRow("2019-04-19") << QDate(2019, 4, 19) << 2049;
    QTest::newRow("first day") << QDate(1980, 1, 6) << 0;
    QTest::newRow("2000-03-01") << QDate(2000, 3, 1) << 1051;
    QTest::newRow("before the first day") << QDate(1980, 1, 1) << 0;
    // 2100 counts as a leap year: from March its day count is one higher than the calendar's.
    QTest::newRow("2100-03-06") << QDate(2100, 3, 6)
                                << int((QDate(1980, 1, 6).daysTo(QDate(2100, 3, 6)) + 1) / 7);
    QTest::newRow("2100-03-05") << QDate(2100, 3, 5)
                                << int((QDate(1980, 1, 6).daysTo(QDate(2100, 3, 5)) + 1) / 7);
}

void HeaderDialogsTest::gpsWeekOfDate()
{
    QFETCH(QDate, date);
    QFETCH(int, week);
    QCOMPARE(GpsWeekOfDate(date.year(), date.month(), date.day()), week);
}

void HeaderDialogsTest::headerDialogByUser_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("station"); // empty: the recording's own
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("height");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("chinese");    // the built-in texts, else the English file
    QTest::addColumn<QString>("refusal"); // the message shown, empty for none
    auto row = [](const char* name, const QString& actions, const QString& station, int method,
                  const char* height, bool written, bool chinese = false, const char* refusal = "") {
        QTest::newRow(name) << actions << station << method << QString(height) << written << chinese
                            << QString::fromUtf8(refusal);
    };
    // The antenna: radius 0.1, H 0.05, L1 up 0.06; the recording's measured height 0 by method 2
    // (vertical). Slant and plate: sqrt(measured^2 - R^2) - H; phase centre: measured - L1 up.
    const QString measured = "click 3; key Ctrl+A; type 1.5; key Return; ";
    row("slant picked by mouse", measured + "click 4; pick Slant height", "", 1, "1.4467", true);
    row("plate by Down and Enter", measured + "click 4; key Down; key Return", "", 3, "1.4467", true);
    row("phase centre by typed text", measured + "click 4; type Ph; key Enter", "", 0, "1.4400", true);
    row("Esc keeps the method", measured + "click 4; key Down; key Esc", "", 2, "1.5000", true);
    row("method first, height after", "click 4; pick Slant height; " + measured, "", 1, "1.4467", true);
    row("station name", "click 1; key Ctrl+A; type NEWSTN; key Return", "NEWSTN", 2, "0.0000", true);
    row("station name filling its field", "click 1; key Ctrl+A; type " + QString(60, 'S') + "; key Return",
        QString(60, 'S'), 2, "0.0000", true);
    row("too small a change", "click 3; key Ctrl+A; type 0.00004; key Return", "", 2, "0.0000", false);
    // Typed values: kept as typed, or refused with a word and the file left as it was.
    auto typed = [](const QString& column, const QString& text) {
        return "click " + column + "; key Ctrl+A; type " + text + "; key Return";
    };
    const char* metres = "Measured height: please enter a number of metres from 0 to 999999999.9999 (with a "
                         "decimal point or comma).";
    const char* metresZh = "量取的天线高：请输入0到999999999.9999之间的米数（小数点或逗号均可）。";
    row("height 1.5", typed("3", "1.5"), "", 2, "1.5000", true);
    row("height 1,5", typed("3", "1,5"), "", 2, "1.5000", true);
    row("height 1,5 in Chinese", typed("3", "1,5"), "", 2, "1.5000", true, true);
    row("height  2.0", typed("3", " 2.0"), "", 2, "2.0000", true);
    row("height abc", typed("3", "abc"), "", 2, "0.0000", false, false, metres);
    row("height abc in Chinese", typed("3", "abc"), "", 2, "0.0000", false, true, metresZh);
    row("height 1,5m", typed("3", "1,5m"), "", 2, "0.0000", false, false, metres);
    row("height -1", typed("3", "-1"), "", 2, "0.0000", false, false, metres);
    row("height beyond the header's field", typed("3", "1000000000"), "", 2, "0.0000", false, false, metres);
    row("station 测站一", typed("1", "测站一"), "", 2, "0.0000", false, false,
        "Station: a RINEX header holds only printable ASCII characters (space to ~), not: 测站一");
    row("station Zürich", typed("1", "Zürich"), "", 2, "0.0000", false, false,
        "Station: a RINEX header holds only printable ASCII characters (space to ~), not: ü");
    row("station Zürich 站A in Chinese", typed("1", "Zürich 站A"), "", 2, "0.0000", false, true,
        "测站名：RINEX文件头只能容纳可打印的ASCII字符（空格到~），不能容纳：ü站");
    row("station beyond its field", typed("1", QString(61, 'S')), "", 2, "0.0000", false, false,
        "Station: a RINEX header holds at most 60 characters here.");
}

// The header-information dialog as a surveyor uses it, on a real recording: what reaches the record, the
// file's stored header and the converted RINEX.
void HeaderDialogsTest::headerDialogByUser()
{
    QFETCH(QString, actions);
    QFETCH(QString, station);
    QFETCH(int, method);
    QFETCH(QString, height);
    QFETCH(bool, written);
    QFETCH(bool, chinese);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString raw = CopyRecording(dir, "ubx/20230919-114418.ubx");
    QVERIFY2(!raw.isEmpty(), qPrintable("missing recording in the data folder " + kData));
    const QByteArray before = Bytes(raw);
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    CGyBl gybl;
    Texts(gybl, dir, chinese);
    reader.SetWorkInfo(1, 0, 0);
    QCOMPARE(reader.ReadData(raw.toStdString().c_str(), 1), 1);
    gybl.headerRecords.push_back(*reader.Header());
    RawFileHeaderRecord& record = gybl.headerRecords[0];
    QCOMPARE(int(record.antenna.method), 2);
    QCOMPARE(record.measuredHeight, 0.0);
    record.antenna.r = 0.1;
    record.antenna.h = 0.05;
    record.antenna.l1Up = 0.06;
    record.antenna.offeredMethods = 0x3F;
    const std::string originalStation = record.stationName;

    CEditInfo dialog(nullptr, gybl, reader);
    QVERIFY(ShowActive(dialog));
    CDispDataCheck& grid = dialog.Grid();
    QString failed;
    MessageAnswerer messages;
    QVERIFY2(gridpath::Run(grid, 0, actions, &failed), qPrintable("step failed: " + failed));
    QCOMPARE(messages.Shown(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(int(record.antenna.method), method);
    QCOMPARE(QString::fromStdString(grid.GetRootAt(0)->info->GetSubItem(1)), height);
    ClickOk(dialog);
    QVERIFY(!dialog.isVisible());

    // The raw file itself is never changed; the library keeps the edit beside it.
    QCOMPARE(Bytes(raw), before);
    QCOMPARE(QFile::exists(raw + ".kvlhdr"), written);
    if (!written)
        return;
    QVERIFY(strnlen(record.stationName, sizeof record.stationName) < sizeof record.stationName);
    QCOMPARE(reader.ReadData(raw.toStdString().c_str(), 1), 1);
    QCOMPARE(int(reader.Header()->antenna.method), method);
    QCOMPARE(QString::asprintf("%.4f", reader.Header()->antennaHeight), height);
    QCOMPARE(QString::fromLatin1(reader.Header()->stationName),
             station.isEmpty() ? QString::fromStdString(originalStation) : station);
    const QString rinex = Convert(reader, raw, dir.filePath("out"));
    QVERIFY(!rinex.isEmpty());
    QCOMPARE(HeaderLine(rinex, "MARKER NAME").trimmed(),
             station.isEmpty() ? QString::fromStdString(originalStation) : station);
    QCOMPARE(QString::asprintf("%.4f", HeaderLine(rinex, "ANTENNA: DELTA H/E/N").left(14).toDouble()),
             height);
}

void HeaderDialogsTest::handWrittenHeightKept_data()
{
    QTest::addColumn<QByteArray>("sidecar"); // the [Header] lines written by hand
    QTest::addColumn<QString>("shown");      // the antenna height the dialog shows
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("written"); // lines OK writes
    // The recording measured 0 by method 2 (vertical, to the mark): a measured height or method changed
    // gives the height anew; any other edit leaves the one written by hand, whole.
    const QString station = "click 1; key Ctrl+A; type NEWSTN; key Return";
    QTest::newRow("station typed") << QByteArray("AntennaHeight=2.5\n") << "2.5000" << station
                                   << QStringList{"AntennaHeight=2.500000"};
    QTest::newRow("measured height typed")
        << QByteArray("AntennaHeight=2.5\n") << "2.5000" << "click 3; key Ctrl+A; type 1.5; key Return"
        << QStringList{"AntennaHeight=1.500000"};
    QTest::newRow("station typed, heights of more decimals than shown")
        << QByteArray("AntennaHeight=2.123456\nMeasuredHeight=1.654321\n") << "2.1235" << station
        << QStringList{"AntennaHeight=2.123456", "MeasuredHeight=1.654321"};
}

// A sidecar written by hand that gives the antenna height: the dialog shows that height, and keeps it through
// an edit of a cell that does not give it, as OK writes it beside the file.
void HeaderDialogsTest::handWrittenHeightKept()
{
    QFETCH(QByteArray, sidecar);
    QFETCH(QString, shown);
    QFETCH(QString, actions);
    QFETCH(QStringList, written);
    QTemporaryDir dir;
    const QString raw = CopyRecording(dir, "ubx/20230919-114418.ubx");
    QVERIFY2(!raw.isEmpty(), qPrintable("missing recording in the data folder " + kData));
    QFile file(raw + ".kvlhdr");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Header]\n" + sidecar);
    file.close();
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    CGyBl gybl;
    EnglishTexts(gybl, dir);
    reader.SetWorkInfo(1, 0, 0);
    QCOMPARE(reader.ReadData(raw.toStdString().c_str(), 1), 1);
    gybl.headerRecords.push_back(*reader.Header());
    CEditInfo dialog(nullptr, gybl, reader);
    QVERIFY(ShowActive(dialog));
    CDispDataCheck& grid = dialog.Grid();
    QCOMPARE(QString::fromStdString(grid.GetRootAt(0)->info->GetSubItem(1)), shown);
    QString failed;
    QVERIFY2(gridpath::Run(grid, 0, actions, &failed), qPrintable("step failed: " + failed));
    ClickOk(dialog);
    QVERIFY(!dialog.isVisible());
    const QString stored = QString::fromLatin1(Bytes(raw + ".kvlhdr"));
    for (const QString& line : written)
        QVERIFY2(stored.contains("\n" + line + "\n"), qPrintable(stored));
}

void HeaderDialogsTest::headerRowsAndBounds()
{
    QTemporaryDir dir;
    CGyBl gybl;
    ChineseTexts(gybl, dir);
    RawFileHeaderRecord r{};
    std::strcpy(r.fileName, "A.UBX");
    std::strcpy(r.path, "/nowhere/A.UBX");
    r.formatVersion = 3;
    r.antenna.offeredMethods = 0x25;
    r.antenna.method = 2;
    gybl.headerRecords.push_back(r);
    r.antenna.method = 9; // names no method
    std::strcpy(r.path, "/nowhere/B.UBX");
    gybl.headerRecords.push_back(r);
    CEditInfo dialog(nullptr, gybl, Reader());
    CDispDataCheck& grid = dialog.Grid();
    QCOMPARE(grid.ColumnCount(), 10);
    const SuperGrid::CItemInfo& a = *grid.GetRootAt(0)->info;
    // Methods 0, 2 and 5 offered, in that order; an empty version text shows the format version.
    const std::vector<std::string> offered = {grid.methodNames[0], grid.methodNames[2], grid.methodNames[5]};
    QCOMPARE(*a.GetListData(3), offered);
    QCOMPARE(a.GetSubItem(3), grid.methodNames[2]);
    QCOMPARE(a.GetSubItem(5), std::string("3.00"));
    QCOMPARE(grid.GetRootAt(1)->info->GetSubItem(3), std::string());
    // Choosing another method stores it in the record at once.
    QVERIFY(ShowActive(dialog));
    QVERIFY(gridpath::Run(grid, 0, "click 4; pick " + QString::fromStdString(grid.methodNames[5])));
    QCOMPARE(int(gybl.headerRecords[0].antenna.method), 5);
    // A row that names no method keeps its byte through an edit.
    QVERIFY(gridpath::Run(grid, 1, "click 1; type B; key Return"));
    QCOMPARE(int(gybl.headerRecords[1].antenna.method), 9);
}

// Changes beside a raw file of 255 bytes cannot be stored: no file name can hold its sidecar's, and the path
// of its header record is cut (the start of it names another file, which must not take them). OK then says
// so, naming the file and why, and the dialog stays open with the records as they were; OK without a change
// closes.
void HeaderDialogsTest::changesThatCannotBeStoredAreRefused()
{
    QTemporaryDir dir;
    CGyBl gybl;
    EnglishTexts(gybl, dir);
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    const QString ubx = dir.filePath(QString(251, 'u') + ".ubx"),
                  rtcm = dir.filePath(QString(250, 'r') + ".rtcm");
    QVERIFY2(QFile::copy(kData + "/ubx/20230919-114418.ubx", ubx) &&
                 QFile::copy(kData + "/rtcm3/20190529hiroshima.rtcm", rtcm),
             qPrintable("missing recordings in the data folder " + kData));
    reader.SetWorkInfo(1, 0, 0);
    QCOMPARE(reader.ReadData(ubx.toStdString().c_str(), 1), 1);
    gybl.headerRecords.push_back(*reader.Header());
    const RawFileHeaderRecord record = gybl.headerRecords[0];
    const QString cut =
        QString::fromStdString(std::string(record.path, strnlen(record.path, sizeof record.path)));
    QVERIFY(cut.size() < ubx.size() && ubx.startsWith(cut));
    QVERIFY(QFile::copy(ubx, cut));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    const QString notStored = "%1: the changes cannot be stored beside the file; it keeps what it held: %2";
    const std::string week = QFileInfo(rtcm).fileName().toStdString();
    DataFormatInfo* format = nullptr;
    RtcmWeekInfo* found = nullptr;
    QCOMPARE(reader.GetDataVer(rtcm.toStdString().c_str(), &format, &found, 0), 1);
    const RtcmWeekInfo stored = *found;
    gybl.rtcmWeeks[week] = stored;
    {
        CEditInfo header(nullptr, gybl, reader);
        QVERIFY(ShowActive(header));
        QVERIFY(ScrollToColumn(header.Grid(), 1));
        QVERIFY(gridpath::Run(header.Grid(), 0, "click 1; key Ctrl+A; type NEWSTN; key Return"));
        MessageAnswerer messages;
        ClickOk(header);
        QCOMPARE(messages.Shown(),
                 QStringList{notStored.arg(QString(record.fileName),
                                           "its path is longer than the 259 bytes the header "
                                           "record holds")});
        QVERIFY(header.isVisible());
        QCOMPARE(std::memcmp(&gybl.headerRecords[0], &record, sizeof record), 0);
    }
    {
        CEditInfoRtcm weeks(nullptr, gybl, reader);
        weeks.Grid().inputFolder = dir.path().toStdString();
        QVERIFY(ShowActive(weeks));
        MessageAnswerer messages;
        ClickOk(weeks);
        QCOMPARE(messages.Shown(), QStringList());
        QVERIFY(!weeks.isVisible());
    }
    CEditInfoRtcm weeks(nullptr, gybl, reader);
    weeks.Grid().inputFolder = dir.path().toStdString();
    QVERIFY(ShowActive(weeks));
    QVERIFY(ScrollToColumn(weeks.Grid(), 2));
    QVERIFY(gridpath::Run(weeks.Grid(), 0, "click 2; key Ctrl+A; type 2100; key Return"));
    MessageAnswerer messages;
    ClickOk(weeks);
    const QStringList said = messages.Shown();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(notStored.arg(QString::fromStdString(UpperName(week)),
                                              rtcm + ".kvlhdr could not be written")),
             qPrintable(said[0]));
    QVERIFY(weeks.isVisible());
    QCOMPARE(std::memcmp(&gybl.rtcmWeeks[week], &stored, sizeof stored), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
}

// OK with a row whose changes cannot be stored (its sidecar's place taken by a folder once the dialog is
// open) stores the other rows' changes and says which rows it stored, which Cancel then keeps, and which it
// could not, with why; the dialog stays open, and Cancel leaves what was stored.
void HeaderDialogsTest::okSaysWhichRowsItStoredAndWhichNot()
{
    QTemporaryDir dir;
    CGyBl gybl;
    EnglishTexts(gybl, dir);
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    for (const char* name : {"a.ubx", "b.ubx", "c.ubx"}) {
        const QString raw = dir.filePath(name);
        QVERIFY2(QFile::copy(kData + "/ubx/pygpsdata-RXMRAWX.log", raw),
                 qPrintable("missing recordings in " + kData));
        reader.SetWorkInfo(1, 0, 0);
        QCOMPARE(reader.ReadData(raw.toStdString().c_str(), 1), 1);
        gybl.headerRecords.push_back(*reader.Header());
    }
    const RawFileHeaderRecord b = gybl.headerRecords[1];
    CEditInfo header(nullptr, gybl, reader);
    QVERIFY(ShowActive(header));
    QVERIFY(ScrollToColumn(header.Grid(), 1));
    for (int row : {0, 1})
        QVERIFY(gridpath::Run(header.Grid(), row,
                              "click 1; key Ctrl+A; type NEW" + QString::number(row) + "; key Return"));
    const QString sidecar = dir.filePath("b.ubx.kvlhdr");
    QVERIFY(QDir().mkdir(sidecar));
    QFile(sidecar + "/x").open(QIODevice::WriteOnly);
    MessageAnswerer messages;
    ClickOk(header);
    const QStringList said = messages.Shown();
    QCOMPARE(said.size(), 1);
    const QString stored = "Stored beside their files: a.ubx. Cancel does not undo these.\n";
    const QString notStored = "b.ubx: the changes cannot be stored beside the file; it keeps what it held: ";
    QVERIFY2(said[0].startsWith(stored + notStored + sidecar + " could not be read"), qPrintable(said[0]));
    QVERIFY(header.isVisible());
    QCOMPARE(dialogparts::FieldText(gybl.headerRecords[0].stationName, sizeof b.stationName),
             std::string("NEW0"));
    QCOMPARE(std::memcmp(&gybl.headerRecords[1], &b, sizeof b), 0);
    ClickOk(header); // a second OK: what was stored is not stored again, the row that cannot be still is not
    QCOMPARE(messages.Shown().size(), 2);
    QVERIFY2(messages.Shown()[1].startsWith(notStored), qPrintable(messages.Shown()[1]));
    for (QPushButton* button : header.findChildren<QPushButton*>())
        if (!button->isDefault())
            QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!header.isVisible());
    // What the conversion reads: a's station as stored, c untouched.
    QCOMPARE(reader.ReadData(dir.filePath("a.ubx").toStdString().c_str(), 1), 1);
    QCOMPARE(dialogparts::FieldText(reader.Header()->stationName, sizeof b.stationName), std::string("NEW0"));
    QVERIFY(!QFile::exists(dir.filePath("c.ubx.kvlhdr")));
}

void HeaderDialogsTest::weekRows_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("localDate");
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("shownType");
    QTest::newRow("from the data") << 1 << 0 << 2000 << -1 << 1;
    QTest::newRow("from the data, a week given before") << 1 << 0 << 2000 << 0 << 1;
    QTest::newRow("typed") << 0 << 0 << 2100 << 0 << 0;
    // The file had no week when first looked at; the week typed in since is what the record holds.
    QTest::newRow("typed for a file without a week") << 0 << 0 << 2230 << -1 << 0;
    QTest::newRow("local date") << 0 << 1 << 0 << 0 << 2;
    QTest::newRow("local date, set weeks ago") << 0 << 1 << 2100 << -1 << 2;
    QTest::newRow("no week") << 0 << 0 << 0 << 0 << 1;
    QTest::newRow("no week, none found") << 0 << 0 << 0 << -1 << 1;
}

void HeaderDialogsTest::weekRows()
{
    QFETCH(int, mode);
    QFETCH(int, localDate);
    QFETCH(int, week);
    QFETCH(int, source);
    QFETCH(int, shownType);
    QTemporaryDir dir;
    CGyBl gybl;
    ChineseTexts(gybl, dir);
    RtcmWeekInfo w{};
    w.mode = mode;
    w.localDate = localDate;
    w.week = week;
    w.source = source;
    gybl.rtcmWeeks["B.RTCM"] = w;
    gybl.rtcmWeeks["A.RTCM"] = w;
    for (const char* name : {"A.RTCM", "B.RTCM"}) // OK keeps the records beside the files
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    CEditInfoRtcm dialog(nullptr, gybl, Reader());
    CEditInfoRtcmCtrl& grid = dialog.Grid();
    grid.inputFolder = dir.path().toStdString();
    QCOMPARE(grid.ColumnCount(), 3);
    QCOMPARE(grid.GetRootAt(0)->info->GetItemText(), std::string("A.RTCM"));
    QCOMPARE(grid.GetRootAt(1)->info->GetSubItem(0), grid.names[shownType]);
    // The week of the local time shown is today's, whatever day the record was set.
    QCOMPARE(grid.GetRootAt(1)->info->GetSubItem(1),
             std::to_string(shownType == CEditInfoRtcmCtrl::kLocalDate ? TodaysGpsWeek() : week));
    QVERIFY(ShowActive(dialog));
    // The week a row shows, confirmed without a change, keeps the row's type.
    if (std::stoi(grid.GetRootAt(1)->info->GetSubItem(1)) >= 1) {
        QVERIFY(gridpath::Run(grid, 1, "click 2; key Return"));
        QCOMPARE(grid.GetRootAt(1)->info->GetSubItem(0), grid.names[shownType]);
    }
    // Type 1 on OK: mode 1 with -1 beside it, the week left as it was.
    QVERIFY(gridpath::Run(grid, 0, "click 1; pick " + QString::fromStdString(grid.names[1])));
    QVERIFY(gridpath::Run(grid, 1, "click 1; pick " + QString::fromStdString(grid.names[2])));
    ClickOk(dialog);
    const RtcmWeekInfo& a = gybl.rtcmWeeks["A.RTCM"];
    QCOMPARE(a.mode, 1);
    QCOMPARE(a.minusOne, -1);
    QCOMPARE(a.week, week);
    const QDate today = QDateTime::currentDateTimeUtc().date();
    QCOMPARE(gybl.rtcmWeeks["B.RTCM"].week, GpsWeekOfDate(today.year(), today.month(), today.day()));
    QCOMPARE(gybl.rtcmWeeks["B.RTCM"].mode, 0);
    QCOMPARE(gybl.rtcmWeeks["B.RTCM"].localDate, 1);
}

void HeaderDialogsTest::weekDialogByUser_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("week");   // -1: today's GPS week; -2: the week the library found
    QTest::addColumn<bool>("dated"); // the epochs are dated in that week
    QTest::addColumn<int>("type");   // the type shown when the dialog opens again
    QTest::addColumn<bool>("chinese");    // the built-in texts, else the English file
    QTest::addColumn<QString>("refusal"); // the message shown (%1: today's week), empty for none
    using Ctrl = CEditInfoRtcmCtrl;
    // The file has neither message 1013 nor ephemerides: its row opens on "Week of 1013 or ephemerides".
    QTest::newRow("typed week by mouse") << "click 1; pick Week typed in; click 2; key Ctrl+A; type 2100; "
                                            "key Return"
                                         << 0 << 2100 << true << int(Ctrl::kTyped) << false << QString();
    // The Week cell's box opens with its week selected: the typed week replaces it.
    QTest::newRow("typed week over the old one")
        << "click 1; pick Week typed in; click 2; type 1710; key Return" << 0 << 1710 << true
        << int(Ctrl::kTyped) << false << QString();
    QTest::newRow("typed week by keyboard") << "click 1; key Up; key Return; key Right; key Return; "
                                               "key Ctrl+A; type 2100; key Return"
                                            << 0 << 2100 << true << int(Ctrl::kTyped) << false << QString();
    QTest::newRow("week of the local time by typed text")
        << "click 1; type Week of the; key Return" << 0 << -1 << true << int(Ctrl::kLocalDate) << false
        << QString();
    QTest::newRow("from the data after a typed week")
        << "click 1; pick Week typed in; click 2; key Ctrl+A; type 2100; key Return; click 1; "
           "pick Week of 1013 or ephemerides"
        << 1 << -2 << false << int(Ctrl::kFromData) << false << QString();
    QTest::newRow("Esc keeps the type") << "click 1; key Up; key Esc"
                                        << 1 << -2 << false << int(Ctrl::kFromData) << false << QString();
    // A week typed into a row of another type is taken as typed: the row becomes a typed week.
    QTest::newRow("week typed into a row from the data")
        << "click 2; key Ctrl+A; type 2100; key Return" << 0 << 2100 << true << int(Ctrl::kTyped) << false
        << QString();
    QTest::newRow("week typed into a row of the local time")
        << "click 1; pick Week of the local time; click 2; type 2100; key Return" << 0 << 2100 << true
        << int(Ctrl::kTyped) << false << QString();
    QTest::newRow("week typed into a row from the data in Chinese")
        << "click 2; type 2100; key Return" << 0 << 2100 << true << int(Ctrl::kTyped) << true << QString();
    // The edges of the weeks taken: 1 and today's ({today}: today's GPS week).
    for (bool chinese : {false, true}) {
        const QString in = chinese ? " in Chinese" : "";
        QTest::newRow(qPrintable("week 1" + in)) << "click 2; type 1; key Return" << 0 << 1 << true
                                                 << int(Ctrl::kTyped) << chinese << QString();
        QTest::newRow(qPrintable("today's week" + in)) << "click 2; type {today}; key Return" << 0 << -1
                                                       << true << int(Ctrl::kTyped) << chinese << QString();
    }
    QTest::newRow("typed week with blanks")
        << "click 1; pick Week typed in; click 2; key Ctrl+A; type  2100 ; key Return" << 0 << 2100 << true
        << int(Ctrl::kTyped) << false << QString();
    // Refused weeks leave the row as it was: the week of the data.
    const QString week = "Week: please enter a whole number from 1 to %1.";
    const QString weekZh = QString::fromUtf8("星期数：请输入1到%1之间的整数。");
    for (const char* typed : {"abc", "-1", "0", "2100,5", "{today+1}", "99999", "测站一"})
        QTest::newRow(qPrintable(QString("week ") + QString::fromUtf8(typed)))
            << "click 2; key Ctrl+A; type " + QString::fromUtf8(typed) + "; key Return" << 1 << -2 << false
            << int(Ctrl::kFromData) << false << week;
    for (const char* typed : {"abc", "0", "{today+1}"})
        QTest::newRow(qPrintable(QString("week ") + typed + " in Chinese"))
            << "click 2; key Ctrl+A; type " + QString(typed) + "; key Return" << 1 << -2 << false
            << int(Ctrl::kFromData) << true << weekZh;
}

// The RTCM week dialog as a surveyor uses it before converting an RTCM 3 recording: what reaches the week
// record, the library and the dates of the converted RINEX; after a restart on a later day, the type chosen
// is shown again, and the week of the local time is that day's.
void HeaderDialogsTest::weekDialogByUser()
{
    QFETCH(QString, actions);
    QFETCH(int, mode);
    QFETCH(int, week);
    QFETCH(bool, dated);
    QFETCH(int, type);
    QFETCH(bool, chinese);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString raw = WithoutEphemerides(dir, "rtcm3/20190529hiroshima.rtcm");
    QVERIFY2(!raw.isEmpty(), qPrintable("missing recording in the data folder " + kData));
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    CGyBl gybl;
    Texts(gybl, dir, chinese);
    DataFormatInfo* format = nullptr;
    RtcmWeekInfo* found = nullptr;
    QCOMPARE(reader.GetDataVer(raw.toStdString().c_str(), &format, &found, 0), 1);
    QCOMPARE(int(format->formatId), 13);
    const std::string name = QFileInfo(raw).fileName().toStdString();
    gybl.rtcmWeeks[name] = *found;
    const RtcmWeekInfo original = *found;
    if (week == -1) {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        week = GpsWeekOfDate(today.year(), today.month(), today.day());
    } else if (week == -2) {
        week = original.week;
    }

    {
        CEditInfoRtcm dialog(nullptr, gybl, reader);
        dialog.Grid().inputFolder = dir.path().toStdString();
        QVERIFY(ShowActive(dialog));
        QString failed;
        MessageAnswerer messages;
        const int today = TodaysGpsWeek();
        actions.replace("{today}", QString::number(today)).replace("{today+1}", QString::number(today + 1));
        QVERIFY2(gridpath::Run(dialog.Grid(), 0, actions, &failed), qPrintable("step failed: " + failed));
        QCOMPARE(messages.Shown(),
                 refusal.isEmpty() ? QStringList() : QStringList{refusal.arg(TodaysGpsWeek())});
        // The row shows the week that OK keeps.
        QCOMPARE(dialog.Grid().GetRootAt(0)->info->GetSubItem(1), std::to_string(week));
        ClickOk(dialog);
        QVERIFY(!dialog.isVisible());
    }
    const RtcmWeekInfo& w = gybl.rtcmWeeks[name];
    QCOMPARE(w.mode, mode);
    QCOMPARE(w.week, week);
    if (mode == 1)
        QCOMPARE(w.minusOne, -1);
    const RtcmWeekInfo chosen = w;
    if (type == CEditInfoRtcmCtrl::kLocalDate) {
        // As left by a conversion three weeks ago.
        RtcmWeekInfo earlier = w;
        earlier.week -= 3;
        QCOMPARE(reader.WriteHeadInfoRTCM(raw.toStdString().c_str(), &earlier), 1);
    }
    // A restart: the record as the library keeps it beside the file.
    QCOMPARE(reader.GetDataVer(raw.toStdString().c_str(), &format, &found, 0), 1);
    gybl.rtcmWeeks[name] = *found;

    // Opened again before the next conversion: the row shows what was chosen, and OK changes nothing (the
    // week of the local time is today's again).
    CEditInfoRtcm again(nullptr, gybl, reader);
    again.Grid().inputFolder = dir.path().toStdString();
    QVERIFY(ShowActive(again));
    const SuperGrid::CItemInfo& row = *again.Grid().GetRootAt(0)->info;
    QCOMPARE(row.GetSubItem(0), again.Grid().names[type]);
    QCOMPARE(row.GetSubItem(1), std::to_string(week));
    ClickOk(again);
    QVERIFY(!again.isVisible());
    QCOMPARE(std::memcmp(&w, &chosen, sizeof w), 0);
    const QString rinex = Convert(reader, raw, dir.filePath("out"));
    QVERIFY(!rinex.isEmpty());
    if (dated)
        QCOMPARE(EpochWeeks(rinex), std::set<int>{week});
}

void HeaderDialogsTest::cellTextsWholeOrEndInEllipsis_data()
{
    QTest::addColumn<bool>("weeks"); // the week dialog, else the header-information dialog
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("focused"); // the cell of the selected row, with its drop-down button
    QTest::newRow("long station name")
        << false << 1 << "click 1; key Ctrl+A; type log_0000 greis-def roof; key Return"
        << "log_0000 greis-def roof" << false;
    QTest::newRow("week of the local time") << true << 1 << "click 1; type Week of the; key Return"
                                            << "Week of the local time" << false;
    // Tab takes the keyboard to the dialog's buttons, and with it the view's own focus frame over the row.
    QTest::newRow("week of the local time beside its button")
        << true << 1 << "click 1; type Week of the; key Return; key Tab"
        << "Week of the local time" << true;
    QTest::newRow("file name") << true << 0 << ""
                               << "GREIS-DEF_LOG_0000.RTCM" << false;
}

// A text typed, picked or listed, in its column as the dialog opens it and dragged narrower and wider pixel
// by pixel, down to a few pixels: the cell shows it whole, or its beginning ended by "...", or "..." alone,
// never a letter or the ellipsis cut, and in a focused drop-down cell all of it left of the button; with room
// for it in the first column as opened, and in the others with room for it, the gap before it on both sides
// and the button, it is whole; a cell shows no text only where not even "..." has that room.
void HeaderDialogsTest::cellTextsWholeOrEndInEllipsis()
{
    QFETCH(bool, weeks);
    QFETCH(int, column);
    QFETCH(QString, actions);
    QFETCH(QString, shown);
    QFETCH(bool, focused);
    QTemporaryDir dir;
    CGyBl gybl;
    EnglishTexts(gybl, dir);
    // Two rows: unless the cell is to be focused, the second is selected at the end, so that the first is
    // drawn as rows not selected are.
    for (const char* name : {"GREIS-DEF_LOG_0000", "Z"}) {
        RawFileHeaderRecord r{};
        std::snprintf(r.fileName, sizeof r.fileName, "%s.UBX", name);
        std::snprintf(r.path, sizeof r.path, "/nowhere/%s.UBX", name);
        r.antenna.offeredMethods = 0x3F;
        gybl.headerRecords.push_back(r);
        RtcmWeekInfo w{};
        w.mode = 1;
        gybl.rtcmWeeks[std::string(name) + ".RTCM"] = w;
    }
    std::unique_ptr<QDialog> dialog;
    SuperGrid::CSuperGridCtrl* grid = nullptr;
    if (weeks) {
        auto* d = new CEditInfoRtcm(nullptr, gybl, Reader());
        grid = &d->Grid();
        dialog.reset(d);
    } else {
        auto* d = new CEditInfo(nullptr, gybl, Reader());
        grid = &d->Grid();
        dialog.reset(d);
    }
    QVERIFY(ShowActive(*dialog));
    QString failed;
    QVERIFY2(gridpath::Run(*grid, 0, actions, &failed), qPrintable("step failed: " + failed));
    if (!focused)
        QVERIFY(gridpath::Run(*grid, 1, "click 0"));
    const int button = focused ? grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const QColor pen =
        grid->palette().color(QPalette::Active, focused ? QPalette::HighlightedText : QPalette::Text);
    // The cell without its grid lines (right and bottom), its focus frame and its button.
    auto part = [&] {
        const QSize size = grid->visualRect(grid->model()->index(0, column)).size();
        return focused ? QRect(1, 1, size.width() - button - 1, size.height() - 2)
                       : QRect(0, 0, size.width() - 1, size.height() - 1);
    };

    int origin = 0;
    const std::optional<QString> opened = ShownText(*grid, 0, column, shown, part(), pen, &origin);
    QVERIFY2(opened, "the cell as opened shows neither the text whole, nor its beginning and \"...\", nor "
                     "\"...\" alone");
    QVERIFY2(!opened->isEmpty(), "the cell as opened shows no text");
    QVERIFY2(column > 0 || *opened == shown, qPrintable("the fitted first column shows " + *opened));
    const QFontMetrics metrics = grid->fontMetrics();
    const int advance = metrics.horizontalAdvance(shown);
    const int dots = metrics.horizontalAdvance("...");
    std::vector<int> widths = {grid->header()->sectionSize(column)};
    // The first column holds the row's image at its left: it is narrowed only to half its text.
    const int narrowest =
        column == 0 ? origin + advance / 2 : std::max(8, grid->header()->minimumSectionSize());
    for (int width = narrowest; width <= advance + 2 * origin + button + 10; ++width)
        widths.push_back(width);
    int cut = 0;
    for (int width : widths) {
        QVERIFY(DragColumnWidth(*grid, column, width));
        // The drag gave the keyboard back to the grid.
        if (focused)
            QTest::keyClick(grid, Qt::Key_Tab);
        int at = origin;
        const std::optional<QString> text = ShownText(*grid, 0, column, shown, part(), pen, &at);
        QVERIFY2(text && (*text == shown || (text->endsWith("...") && shown.startsWith(text->chopped(3))) ||
                          (text->isEmpty() && column > 0 && width < dots + 2 * origin + button)),
                 qPrintable(QString("width %1 shows neither the text whole, nor its beginning and \"...\", "
                                    "nor \"...\" alone")
                                .arg(width)));
        if (column > 0 && advance + 2 * origin + button <= width)
            QVERIFY2(*text == shown, qPrintable(QString("width %1 shows %2").arg(width).arg(*text)));
        cut += *text != shown;
    }
    QVERIFY(cut > 0);
}

// While the folder picker runs: the line under its title, its tree of folders and the line to type a path.
// Folders made by their bytes, and removed so: the temporary folder's own removal goes by text, which some
// names are not.
struct MadeFolders {
    std::vector<std::string> paths;
    bool Make(const std::string& path)
    {
        paths.push_back(path);
        return mkdir(path.c_str(), 0755) == 0;
    }
    ~MadeFolders()
    {
        for (const std::string& path : paths)
            rmdir(path.c_str());
    }
};

struct PickerView {
    QWidget* window = QApplication::activeModalWidget();
    QLabel* status = window ? window->findChild<QLabel*>("status") : nullptr;
    QTreeWidget* tree = window ? window->findChild<QTreeWidget*>("folders") : nullptr;
    QLineEdit* typed = window ? window->findChild<QLineEdit*>("typed") : nullptr;
    // The folder item shown as text among the subfolders of the selected one's folder.
    QTreeWidgetItem* Sibling(const QString& text) const
    {
        QTreeWidgetItem* parent = Selected() ? Selected()->parent() : nullptr;
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == text)
                return parent->child(i);
        return nullptr;
    }
    QTreeWidgetItem* Selected() const
    {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        return selected.isEmpty() ? nullptr : selected.first();
    }
};

void HeaderDialogsTest::folderPickerByUser_data()
{
    // In a folder with the subfolders raw, rinex, esc<ESC>, tab<TAB>, line<LF>break, a<FE> and a<FF>.
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("actions"); // click NAME, open NAME, type TEXT, key KEY, remove NAME, choose
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QByteArray>("picked"); // the folder returned, empty for none
    QTest::addColumn<QString>("said");      // the message shown, empty for none
    QTest::newRow("start folder kept") << QByteArray("raw") << "choose" << false << QByteArray("raw") << "";
    QTest::newRow("another folder clicked")
        << QByteArray("raw") << "click rinex; choose" << false << QByteArray("rinex") << "";
    QTest::newRow("Esc") << QByteArray("raw") << "key Esc" << false << QByteArray() << "";
    // Names with control characters and bytes that are no UTF-8: listed, shown escaped, given byte for byte.
    QTest::newRow("ESC") << QByteArray("raw") << "click esc%1B; choose" << false << QByteArray("esc\x1b")
                         << "";
    QTest::newRow("TAB") << QByteArray("raw") << "click tab%09; key Return" << false << QByteArray("tab\t")
                         << "";
    QTest::newRow("line break") << QByteArray("raw") << "click line%0Abreak; choose" << false
                                << QByteArray("line\nbreak") << "";
    QTest::newRow("no UTF-8, its sibling beside it")
        << QByteArray("raw") << "click a%FE; choose" << false << QByteArray("a\xfe") << "";
    QTest::newRow("opened from inside a name of no UTF-8")
        << QByteArray("a\xff") << "choose" << false << QByteArray("a\xff") << "";
    // A folder gone after it was picked is given as picked, never its neighbour: the caller says it is gone.
    QTest::newRow("picked, then removed")
        << QByteArray("raw") << "click rinex; remove rinex; choose" << false << QByteArray("rinex") << "";
    // A path typed: from the folder selected; one that names no folder is said, and the picker stays.
    QTest::newRow("path typed") << QByteArray("raw") << "type ../rinex; key Return" << false
                                << QByteArray("rinex") << "";
    QTest::newRow("path typed that is not there")
        << QByteArray("raw") << "type nowhere; key Return; key Esc" << false << QByteArray()
        << "nowhere: there is no such folder.";
    QTest::newRow("path typed that is not there, in Chinese")
        << QByteArray("raw") << "type nowhere; key Return; key Esc" << true << QByteArray()
        << QString::fromUtf8("nowhere：没有这个文件夹。");
    // The home folder is the test's folder.
    QTest::newRow("path typed from the home folder")
        << QByteArray("raw") << "type ~/rinex; key Return" << false << QByteArray("rinex") << "";
    // A folder opened that cannot be listed (gone since its parent was) is said, and the picker stays.
    QTest::newRow("folder opened that cannot be listed")
        << QByteArray("raw") << "remove rinex; open rinex; key Esc" << false << QByteArray()
        << "{root}rinex: the folder cannot be opened or listed.";
}

// The folder picker opens with the start folder selected among every subfolder of its folder, whatever
// bytes their names hold, and its path under the title as the main dialog's boxes show paths; a folder
// clicked shows its path there, and Choose gives its path byte for byte.
void HeaderDialogsTest::folderPickerByUser()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, actions);
    QFETCH(bool, chinese);
    QFETCH(QByteArray, picked);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    const char* folders[] = {"raw", "rinex", "esc\x1b", "tab\t", "line\nbreak", "a\xfe", "a\xff"};
    MadeFolders made;
    for (const char* sub : folders)
        QVERIFY(made.Make(root + sub));
    struct Home {
        QByteArray was = qgetenv("HOME");
        ~Home() { qputenv("HOME", was); }
    } home;
    qputenv("HOME", dir.path().toLocal8Bit());
    CGyBl gybl;
    Texts(gybl, dir, chinese);
    const QString escapedRoot = Shown(root);
    said.replace("{root}", escapedRoot);
    QString shownFirst, shownLast, selected, failed;
    QStringList listed;
    MessageAnswerer messages;
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; })) {
            failed = "the picker never showed";
            return;
        }
        PickerView picker;
        if (!picker.status || !picker.tree || !picker.typed || !picker.Selected()) {
            failed = "no tree, status line, typed line or selection";
            if (picker.window)
                picker.window->close();
            return;
        }
        shownFirst = picker.status->text();
        selected = picker.Selected()->text(0);
        for (int i = 0; i < picker.Selected()->parent()->childCount(); ++i)
            listed << picker.Selected()->parent()->child(i)->text(0);
        for (const QString& raw : actions.split(';')) {
            const QString step = raw.trimmed(), verb = step.section(' ', 0, 0), arg = step.section(' ', 1);
            shownLast = picker.status->text();
            if (verb == "click" || verb == "open") {
                QTreeWidgetItem* item = picker.Sibling(arg);
                if (!item) {
                    failed = arg + " not listed";
                    break;
                }
                picker.tree->scrollToItem(item);
                QTest::mouseClick(picker.tree->viewport(), Qt::LeftButton, {},
                                  picker.tree->visualItemRect(item).center());
                if (verb == "open")
                    QTest::keyClick(picker.tree, Qt::Key_Right);
            } else if (verb == "type") {
                QTest::keyClicks(picker.typed, arg);
            } else if (verb == "key") {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : picker.window,
                                arg == "Esc" ? Qt::Key_Escape : Qt::Key_Return);
            } else if (verb == "remove") {
                QDir(dir.path()).rmdir(arg);
            } else if (verb == "choose") {
                for (QPushButton* button : picker.window->findChildren<QPushButton*>())
                    if (button->isDefault())
                        QTest::mouseClick(button, Qt::LeftButton);
            }
            QTest::qWait(50); // a message box shown meanwhile is answered
        }
        if (picker.window->isVisible()) {
            if (failed.isEmpty() && picked.isEmpty())
                QTest::keyClick(picker.window, Qt::Key_Escape);
            else
                picker.window->close();
        }
    });
    const std::string result =
        CWzdDirDlg::GetFolder(nullptr, gybl, root + start.toStdString(), QString::fromUtf8("选择目标目录"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(shownFirst, Shown(root + start.toStdString()));
    QCOMPARE(selected, Shown(start.toStdString()));
    listed.sort();
    QCOMPARE(listed, (QStringList{"a%FE", "a%FF", "esc%1B", "line%0Abreak", "raw", "rinex", "tab%09"}));
    QCOMPARE(messages.Shown(), said.isEmpty() ? QStringList() : QStringList{said});
    QCOMPARE(QByteArray::fromStdString(result),
             picked.isEmpty() ? QByteArray() : QByteArray::fromStdString(root) + picked);
    // The path of a folder clicked is under the title.
    if (actions.startsWith("click"))
        QCOMPARE(shownLast, escapedRoot + Shown(picked.toStdString()));
}

void HeaderDialogsTest::folderPickerWithinTheScreen_data()
{
    QTest::addColumn<int>("depth");  // folders of the name below, one in the other
    QTest::addColumn<int>("length"); // bytes of each name
    QTest::newRow("a name of 250 characters") << 1 << 250;
    QTest::newRow("a path of 3,000 bytes") << 12 << 250;
    QTest::newRow("the root") << 0 << 0;
}

// Whatever path is selected, the picker opens within the screen, at its own size or the screen's where the
// screen is smaller, each time it opens: the path line does not widen it, and Choose, clicked there, gives
// the folder. The root, current, opens selected, its path shown.
void HeaderDialogsTest::folderPickerWithinTheScreen()
{
    QFETCH(int, depth);
    QFETCH(int, length);
    QTemporaryDir dir;
    std::string start = depth == 0 ? "/" : dir.path().toStdString();
    for (int i = 0; i < depth; ++i) {
        start += "/" + std::string(static_cast<size_t>(length - 1), 'd') + char('a' + i);
        QVERIFY(mkdir(start.c_str(), 0755) == 0);
    }
    CGyBl gybl;
    EnglishTexts(gybl, dir);
    for (int opening = 1; opening <= 2; ++opening) {
        QString failed, shown;
        QTimer::singleShot(0, [&] {
            if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; })) {
                failed = "the picker never showed";
                return;
            }
            PickerView picker;
            QVERIFY(QTest::qWaitForWindowExposed(picker.window));
            QPushButton* choose = nullptr;
            for (QPushButton* button : picker.window->findChildren<QPushButton*>())
                if (button->isDefault())
                    choose = button;
            const QRect screen = picker.window->screen()->availableGeometry();
            const QRect button(choose->mapToGlobal(QPoint(0, 0)), choose->size());
            if (!picker.Selected() || !choose->isEnabled())
                failed = "nothing selected to choose";
            else if (picker.window->width() > std::min(460, screen.width()) ||
                     picker.window->height() > std::min(520, screen.height()) ||
                     picker.status->width() > picker.window->width())
                failed = QString("%1 x %2 px, its path line %3 px wide, on a screen of %4 x %5 px")
                             .arg(picker.window->width())
                             .arg(picker.window->height())
                             .arg(picker.status->width())
                             .arg(screen.width())
                             .arg(screen.height());
            else if (!screen.contains(button))
                failed = "Choose is off the screen";
            shown = picker.status->text();
            QTest::mouseClick(choose, Qt::LeftButton);
            if (picker.window->isVisible())
                picker.window->close();
        });
        const std::string result = CWzdDirDlg::GetFolder(nullptr, gybl, start, "Choose the input folder");
        QVERIFY2(failed.isEmpty(), qPrintable(QString("opening %1: %2").arg(opening).arg(failed)));
        QCOMPARE(shown, Shown(start));
        QCOMPARE(QByteArray::fromStdString(result), QByteArray::fromStdString(start));
    }
}

void HeaderDialogsTest::folderPickerInNaturalOrder_data()
{
    QTest::addColumn<QStringList>("listed"); // folders of one folder, in the order they are to be listed
    QTest::newRow("numbers by their values") << QStringList{"a1", "a2", "a10", "b", "b9x", "b10x"};
    QTest::newRow("letters without regard to case") << QStringList{"a2", "A3", "a10", "B", "d2", "D10"};
    QTest::newRow("numbers longer than 64 bits")
        << QStringList{"x3", "x99999999999999999999", "x100000000000000000000"};
    QTest::newRow("names alike so by their characters") << QStringList{"A2", "a002", "a02", "a2", "a2b"};
    QTest::newRow("other characters by their codes, digits among them")
        << QStringList{"a", "a b", "a%FE", "a-b", "a1", "a_b", "ab"};
}

// The folders of a folder are listed in the order of other file dialogs in every locale, the C locale of
// servers and containers too (this test's own entry runs under LANG=C and LC_ALL=C): numbers by their values,
// letters without regard to case, names alike so by their characters.
void HeaderDialogsTest::folderPickerInNaturalOrder()
{
    QFETCH(QStringList, listed);
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    // A name shown with %FE is made of that byte.
    auto bytesOf = [&](const QString& name) {
        return root + QByteArray::fromPercentEncoding(name.toLatin1()).toStdString();
    };
    MadeFolders made;
    for (const QString& name : listed)
        QVERIFY(made.Make(bytesOf(name)));
    CGyBl gybl;
    EnglishTexts(gybl, dir);
    QStringList shown;
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }))
            return;
        PickerView picker;
        QTreeWidgetItem* folder = picker.Selected() ? picker.Selected()->parent() : nullptr;
        for (int i = 0; folder && i < folder->childCount(); ++i)
            shown << folder->child(i)->text(0);
        QTest::keyClick(picker.window, Qt::Key_Escape);
    });
    // Opened on the last of them, among its siblings.
    const std::string picked = CWzdDirDlg::GetFolder(nullptr, gybl, bytesOf(listed.back()), "Choose the input folder");
    QVERIFY(picked.empty());
    QCOMPARE(shown, listed);
}

void HeaderDialogsTest::dialogsWithinTheScreen_data()
{
    QTest::addColumn<bool>("weeks"); // the week dialog with a stored record refused, else the header dialog
    QTest::newRow("header dialog") << false;
    QTest::newRow("week dialog, a stored record refused") << true;
}

// On a screen smaller than the dialog, the dialog keeps within it: OK and Cancel in view, and the end of the
// grid's last column (the refusal of a stored record in the week dialog) reached by clicks on its scroll
// bar. Cancel, clicked there, closes it.
void HeaderDialogsTest::dialogsWithinTheScreen()
{
    QFETCH(bool, weeks);
    QTemporaryDir dir;
    CGyBl gybl;
    EnglishTexts(gybl, dir);
    std::unique_ptr<QDialog> dialog;
    SuperGrid::CSuperGridCtrl* grid = nullptr;
    if (weeks) {
        QVERIFY2(QFile::copy(kData + "/rtcm3/20190529hiroshima.rtcm", dir.filePath("mended.rtcm")),
                 qPrintable("missing recording in the data folder " + kData));
        QFile sidecar(dir.filePath("mended.rtcm.kvlhdr"));
        QVERIFY(sidecar.open(QIODevice::WriteOnly));
        sidecar.write("[RtcmWeek]\nRecord=0102\n");
        sidecar.close();
        gybl.rtcmWeeks["mended.rtcm"] = RtcmWeekInfo{}; // what the list has of it: no week of its own
        auto* d = new CEditInfoRtcm(nullptr, gybl, Reader(), dir.path().toStdString());
        grid = &d->Grid();
        dialog.reset(d);
        QCOMPARE(grid->ColumnCount(), 4);
    } else {
        RawFileHeaderRecord r{};
        std::strcpy(r.fileName, "A.UBX");
        std::strcpy(r.path, "/nowhere/A.UBX");
        gybl.headerRecords.push_back(r);
        auto* d = new CEditInfo(nullptr, gybl, Reader());
        grid = &d->Grid();
        dialog.reset(d);
    }
    QVERIFY(ShowActive(*dialog));
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY2(dialog->width() <= screen.width() && dialog->height() <= screen.height(),
             qPrintable(QString("%1 x %2 px on a screen of %3 x %4 px")
                            .arg(dialog->width())
                            .arg(dialog->height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QPushButton* cancel = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        QVERIFY2(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())),
                 qPrintable(button->text() + " is off the screen"));
        if (!button->isDefault())
            cancel = button;
    }
    QVERIFY2(ScrollToColumn(*grid, grid->ColumnCount() - 1, true), "the last column's end cannot be reached");
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
}

// Pictures of the dialogs as a user sees them, with real recordings' rows: into KVL_SCREENSHOT_DIR when it
// is set (the project's screenshot script), else into a folder of the test's own.
void HeaderDialogsTest::screenshots()
{
    QTemporaryDir dir;
    const QByteArray target = qgetenv("KVL_SCREENSHOT_DIR");
    const QString folder = target.isEmpty() ? dir.path() : QString::fromLocal8Bit(target);
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    CGyBl gybl;
    ChineseTexts(gybl, dir);
    auto save = [&](QWidget& widget, const char* name) {
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(widget.grab().save(folder + "/" + name));
    };

    CKvltoRinexSet settings(nullptr, gybl);
    settings.values.agency = "KAVEL";
    settings.values.elevationCheck = 1;
    settings.values.pseudorange = settings.values.carrierPhase = settings.values.doppler = 1;
    settings.OnInitDialog();
    save(settings, "rinex-settings-dialog.png");

    reader.SetWorkInfo(1, 0, 0);
    for (const char* file : {"ubx/20230919-114418.ubx", "ubx/ubx_20080526.ubx"}) {
        const QString raw = CopyRecording(dir, file);
        QVERIFY2(!raw.isEmpty(), qPrintable("missing recording in the data folder " + kData));
        QCOMPARE(reader.ReadData(raw.toStdString().c_str(), 1), 1);
        gybl.headerRecords.push_back(*reader.Header());
    }
    CEditInfo header(nullptr, gybl, reader);
    header.Grid().SelectRow(0);
    header.Grid().SetFocusColumn(4);
    save(header, "header-info-dialog.png");

    for (const char* file : {"rtcm3/20190529hiroshima.rtcm", "rtcm3/GMSD7_20121014.rtcm3"}) {
        const QString raw = CopyRecording(dir, file);
        QVERIFY2(!raw.isEmpty(), qPrintable("missing recording in the data folder " + kData));
        DataFormatInfo* format = nullptr;
        RtcmWeekInfo* week = nullptr;
        QCOMPARE(reader.GetDataVer(raw.toStdString().c_str(), &format, &week, 0), 1);
        gybl.rtcmWeeks[QFileInfo(raw).fileName().toStdString()] = *week;
    }
    gybl.rtcmWeeks.begin()->second.mode = 0; // a week typed in
    gybl.rtcmWeeks.begin()->second.week = 2055;
    CEditInfoRtcm weeks(nullptr, gybl, reader);
    weeks.Grid().SelectRow(0);
    weeks.Grid().SetFocusColumn(1);
    save(weeks, "rtcm-week-dialog.png");

    // A file whose stored week record is refused: its row says why, in English.
    QVERIFY(QFile::copy(kData + "/rtcm3/20190529hiroshima.rtcm", dir.filePath("mended.rtcm")));
    QFile sidecar(dir.filePath("mended.rtcm.kvlhdr"));
    QVERIFY(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("[RtcmWeek]\nRecord=0102\n");
    sidecar.close();
    gybl.rtcmWeeks["mended.rtcm"] = RtcmWeekInfo{}; // what the list has of it: no week of its own
    EnglishTexts(gybl, dir);
    CEditInfoRtcm refusedWeeks(nullptr, gybl, reader, dir.path().toStdString());
    save(refusedWeeks, "rtcm-week-refused.png");

    // The folder picker, caught while it runs, in the built-in texts as its title.
    ChineseTexts(gybl, dir);
    QString picked = "not closed";
    QTimer::singleShot(200, [&] {
        QWidget* picker = QApplication::activeModalWidget();
        if (!picker)
            return;
        picker->grab().save(folder + "/folder-picker.png");
        picker->close();
    });
    for (const char* sub : {"raw", "rinex"})
        QDir(dir.path()).mkdir(sub);
    picked = QString::fromStdString(CWzdDirDlg::GetFolder(nullptr, gybl, dir.filePath("raw").toStdString(),
                                                          QString::fromUtf8("选择目标目录")));
    QVERIFY(picked.isEmpty()); // closed without a choice
    QVERIFY(QFile::exists(folder + "/folder-picker.png"));
}

QTEST_MAIN(HeaderDialogsTest)
#include "HeaderDialogsTest.moc"
