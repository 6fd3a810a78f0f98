// Pictures of the main dialog for the README: the dialog with a folder of recordings, a run in progress,
// and a second run asked about the files of the first and kept from overwriting them. Taken only when
// KVL_SCREENSHOT_DIR names the folder for them (scripts/screenshots.sh runs this under a real X server).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "GradientProgress.h"
#include "GyBl.h"
#include "MainDialog.h"
#include "ReadGpsData.h"
#include "TestTools.h"
#include "testsupport/Setup.h"

namespace fs = std::filesystem;

TEST(Screenshots, MainDialogAndARunInProgress)
{
    const QString folder = qEnvironmentVariable("KVL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "KVL_SCREENSHOT_DIR is not set";
    const std::string data = KVL_DATA_DIR;
    if (!fs::exists(data + "/ubx/20230919-114418.ubx"))
        KVL_SKIP_MISSING_SETUP() << "real recordings missing: " << data;
    testtools::TempDir program, temp;
    // A folder name a reader can take in.
    const std::string in = temp / "recordings";
    fs::create_directory(in);
    fs::copy_file(std::string(KVL_BIN_DIR) + "/L_RINEX_English.INI", program / "L_RINEX_English.INI");
    for (const char* name :
         {"ubx/ublox-zed-f9p_hpg1.11.log", "rtcm3/20221213-010900.rtcm", "rtcm3/testglo.rtcm3"})
        fs::copy_file(data + "/" + name, in + "/" + fs::path(name).filename().string());
    testtools::WriteText(program / "KvltoRinex.INI",
                         "[Settings]\nFileType=3\n[Rinex]\nRinexType=5\n[SYSTEM]\n"
                         "UseLang=English\nInputDIR=" +
                             in + "\nOutputDIR=" + in + "\nOtherSet40=1 0\n");
    kvlapp::CReadGpsData reader(std::string(KVL_BIN_DIR) + "/KvltoRinex", [](const std::string&) {});
    kvlapp::CGyBl gybl;
    kvlapp::CKvltoRinexDlg dialog(reader, gybl, program / "KvltoRinex");
    dialog.Hooks().rtcmWeek = [](QWidget*, kvlapp::CGyBl&, kvlapp::CReadGpsData&, const std::string&) {
        return true;
    };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = qobject_cast<QListWidget*>(dialog.Control(1006));
    list->selectAll();
    QTest::qWait(200);
    ASSERT_TRUE(dialog.grab().save(folder + "/main-dialog.png"));

    // The run: a picture while the bar is on its way through the largest file.
    bool taken = false;
    dialog.Progress()->SetObserver([&](int position, const QString& text) {
        if (!taken && position > 20 && position < 100 && text.endsWith(".LOG")) {
            taken = dialog.grab().save(folder + "/run-in-progress.png");
        }
    });
    dialog.OnConvert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 120000));
    EXPECT_TRUE(taken);

    // Again, asking before overwriting: the question, answered No to all, and the files told as skipped.
    dialog.Progress()->SetObserver(nullptr);
    qobject_cast<QComboBox*>(dialog.Control(1005))->setCurrentIndex(2);
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || asked)
            return;
        asked = box->grab().save(folder + "/overwrite-question.png");
        box->button(QMessageBox::NoToAll)->click();
    });
    answer.start(100);
    list->selectAll();
    dialog.OnConvert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 120000));
    EXPECT_TRUE(asked);
    QTest::qWait(200);
    ASSERT_TRUE(dialog.grab().save(folder + "/files-skipped.png"));
}
