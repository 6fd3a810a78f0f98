// The dialog tests run inside one QApplication, on the offscreen platform unless another is set.
#include <gtest/gtest.h>

#include <QApplication>

#ifdef __SANITIZE_ADDRESS__
// Qt's painting hands work to its global thread pool, and the private data of a pool thread may be left to
// the program's end by Qt itself: that one allocation is not counted a leak. Stacks through Qt's frames need
// the full unwinder to be named.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:QThreadPoolPrivate::startThread\n";
}
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A system language that is not Chinese: the dialogs start in English unless a test says otherwise.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "C.UTF-8");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
