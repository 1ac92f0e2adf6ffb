// Entry point of every test executable: the Qt application object the tier needs, then
// GoogleTest. UI tests get a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#ifdef VORELA_TEST_GUI
#include <QApplication>
using AppClass = QApplication;
#else
#include <QCoreApplication>
using AppClass = QCoreApplication;
#endif

int main(int argc, char **argv) {
#ifdef VORELA_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    AppClass app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
