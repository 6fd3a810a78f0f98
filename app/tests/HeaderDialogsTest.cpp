// The RINEX settings dialog, the header-information dialog and the RTCM week dialog, the last two on real
// recordings through the real reading library: what they change reaches the converted RINEX.
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "EditInfo.h"
#include "EditInfoRtcm.h"
#include "FileLists.h"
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

// Types into a cell's edit box and presses Enter.
bool TypeIntoCell(SuperGrid::CSuperGridCtrl& grid, int row, int column, const QString& text)
{
    SuperGrid::CListEditCtrl* edit = grid.EditCell(row, column);
    if (!edit)
        return false;
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
    return QTest::qWaitFor([&] { return !grid.OpenEditor(); });
}

bool ChooseInCell(SuperGrid::CSuperGridCtrl& grid, int row, int column, const std::string& choice)
{
    const auto* choices = grid.GetTreeItem(row)->info->GetListData(column - 1);
    SuperGrid::CComboInListView* combo = grid.OpenDropDown(row, column, choices);
    if (!combo)
        return false;
    combo->setCurrentIndex(combo->findText(QString::fromStdString(choice)));
    combo->hidePopup();
    return QTest::qWaitFor([&] { return !grid.OpenEditor(); });
}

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
    void gpsWeekOfDate_data();
    void gpsWeekOfDate();
    void headerEditReachesRinex_data();
    void headerEditReachesRinex();
    void headerRowsAndBounds();
    void weekRows_data();
    void weekRows();
    void weekChoiceReachesConversion();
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

void HeaderDialogsTest::headerEditReachesRinex_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::newRow("station name") << 1 << "NEWSTN" << true;
    QTest::newRow("measured height") << 3 << "1.2345" << true;
    QTest::newRow("too small a change") << 3 << "+0.00005" << false;
    QTest::newRow("station name beyond its field") << 1 << QString(300, 'S') << true;
}

void HeaderDialogsTest::headerEditReachesRinex()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString raw = CopyRecording(dir, "ubx/20230919-114418.ubx");
    QVERIFY2(!raw.isEmpty(), qPrintable("missing recording in the data folder " + kData));
    const QByteArray before = Bytes(raw);
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    CGyBl gybl;
    ChineseTexts(gybl, dir);
    reader.SetWorkInfo(1, 0, 0);
    QCOMPARE(reader.ReadData(raw.toStdString().c_str(), 1), 1);
    gybl.headerRecords.push_back(*reader.Header());
    const RawFileHeaderRecord original = gybl.headerRecords[0];

    CEditInfo dialog(nullptr, gybl, reader);
    dialog.show();
    CDispDataCheck& grid = dialog.Grid();
    QCOMPARE(grid.GetItemCount(), 1);
    QString typed = text;
    if (text.startsWith('+'))
        typed = QString::asprintf("%.5f", original.measuredHeight + text.mid(1).toDouble());
    QVERIFY(TypeIntoCell(grid, 0, column, typed));
    // Every edit recomputes the antenna height through the library.
    const RawFileHeaderRecord& record = gybl.headerRecords[0];
    const double measured = column == 3 ? typed.toDouble() : original.measuredHeight;
    const double height = reader.GetAntHight(measured, &record.antenna);
    QCOMPARE(QString::fromStdString(grid.GetRootAt(0)->info->GetSubItem(1)),
             QString::asprintf("%.4f", height));
    dialog.accept();

    QCOMPARE(Bytes(raw), before);
    QCOMPARE(QFile::exists(raw + ".kvlhdr"), written);
    if (!written)
        return;
    QVERIFY(strnlen(record.stationName, sizeof record.stationName) < sizeof record.stationName);
    const QString rinex = Convert(reader, raw, dir.filePath("out"));
    QVERIFY(!rinex.isEmpty());
    const QString station = column == 1 ? text.left(60) : QString(original.stationName);
    QCOMPARE(HeaderLine(rinex, "MARKER NAME").trimmed(), station.trimmed());
    QCOMPARE(HeaderLine(rinex, "ANTENNA: DELTA H/E/N").left(14).trimmed().toDouble(),
             QString::asprintf("%.4f", height).toDouble());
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
    dialog.show();
    QVERIFY(ChooseInCell(grid, 0, 4, grid.methodNames[5]));
    QCOMPARE(int(gybl.headerRecords[0].antenna.method), 5);
    // A row that names no method keeps its byte through an edit.
    QVERIFY(TypeIntoCell(grid, 1, 1, "B"));
    QCOMPARE(int(gybl.headerRecords[1].antenna.method), 9);
}

void HeaderDialogsTest::weekRows_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("localDate");
    QTest::addColumn<int>("week");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("shownType");
    QTest::newRow("from the data") << 1 << 0 << 2000 << -1 << 1;
    QTest::newRow("typed") << 0 << 0 << 2100 << 0 << 0;
    QTest::newRow("local date") << 0 << 1 << 0 << 0 << 2;
    QTest::newRow("no week") << 0 << 0 << 0 << 0 << 1;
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
    CEditInfoRtcm dialog(nullptr, gybl, Reader());
    CEditInfoRtcmCtrl& grid = dialog.Grid();
    QCOMPARE(grid.ColumnCount(), 3);
    QCOMPARE(grid.GetRootAt(0)->info->GetItemText(), std::string("A.RTCM"));
    QCOMPARE(grid.GetRootAt(1)->info->GetSubItem(0), grid.names[shownType]);
    QCOMPARE(grid.GetRootAt(1)->info->GetSubItem(1), std::to_string(week));
    // Type 1 on OK: mode 1 with -1 beside it, the week left as it was even when typed over.
    dialog.show();
    QVERIFY(ChooseInCell(grid, 0, 1, grid.names[1]));
    QVERIFY(TypeIntoCell(grid, 0, 2, "1234"));
    QVERIFY(ChooseInCell(grid, 1, 1, grid.names[2]));
    dialog.accept();
    const RtcmWeekInfo& a = gybl.rtcmWeeks["A.RTCM"];
    QCOMPARE(a.mode, 1);
    QCOMPARE(a.minusOne, -1);
    QCOMPARE(a.week, week);
    const QDate today = QDateTime::currentDateTimeUtc().date();
    QCOMPARE(gybl.rtcmWeeks["B.RTCM"].week, GpsWeekOfDate(today.year(), today.month(), today.day()));
    QCOMPARE(gybl.rtcmWeeks["B.RTCM"].mode, 0);
}

void HeaderDialogsTest::weekChoiceReachesConversion()
{
    QTemporaryDir dir;
    const QString raw = CopyRecording(dir, "rtcm3/20190529hiroshima.rtcm");
    QVERIFY2(!raw.isEmpty(), qPrintable("missing recording in the data folder " + kData));
    CReadGpsData& reader = Reader();
    QVERIFY2(reader.Usable(), "reading library not usable");
    CGyBl gybl;
    ChineseTexts(gybl, dir);
    DataFormatInfo* format = nullptr;
    RtcmWeekInfo* found = nullptr;
    QCOMPARE(reader.GetDataVer(raw.toStdString().c_str(), &format, &found, 0), 1);
    QCOMPARE(int(format->formatId), 13);
    const std::string name = UpperName(QFileInfo(raw).fileName().toStdString());
    gybl.rtcmWeeks[name] = *found;

    CEditInfoRtcm dialog(nullptr, gybl, reader);
    dialog.Grid().inputFolder = dir.path().toStdString();
    dialog.show();
    CEditInfoRtcmCtrl& grid = dialog.Grid();
    QVERIFY(ChooseInCell(grid, 0, 1, grid.names[0]));
    QVERIFY(TypeIntoCell(grid, 0, 2, "2100"));
    dialog.accept();

    const QString rinex = Convert(reader, raw, dir.filePath("out"));
    QVERIFY(!rinex.isEmpty());
    int epochs = 0;
    for (const QString& line : rinex.split('\n')) {
        if (!line.startsWith('>'))
            continue;
        const QStringList f = line.mid(2).split(' ', Qt::SkipEmptyParts);
        const QDate date(f[0].toInt(), f[1].toInt(), f[2].toInt());
        QCOMPARE(int(QDate(1980, 1, 6).daysTo(date) / 7), 2100);
        ++epochs;
    }
    QVERIFY(epochs > 0);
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
        gybl.rtcmWeeks[UpperName(QFileInfo(raw).fileName().toStdString())] = *week;
    }
    gybl.rtcmWeeks.begin()->second.source = 0;
    gybl.rtcmWeeks.begin()->second.week = 2055;
    CEditInfoRtcm weeks(nullptr, gybl, reader);
    weeks.Grid().SelectRow(0);
    weeks.Grid().SetFocusColumn(1);
    save(weeks, "rtcm-week-dialog.png");

    // The folder picker, caught while it runs.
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
    picked = CWzdDirDlg::GetFolder(nullptr, dir.path(), QString::fromUtf8("选择目标目录"));
    QVERIFY(picked.isEmpty()); // closed without a choice
    QVERIFY(QFile::exists(folder + "/folder-picker.png"));
}

QTEST_MAIN(HeaderDialogsTest)
#include "HeaderDialogsTest.moc"
