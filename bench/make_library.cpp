// Writes a populated library to try the app by hand or to measure it: weeks of ordinary
// working days with notes, minutes, to-dos, field visits, transcripts, day files and drafts.
//
//   make_library [--days N] [--seed S] [--last yyyy-MM-dd] <folder>
//
// The folder is laid out as a home folder: the private data folder is
// <folder>/.local/share/vorela and the library <folder>/Documents/阿禾录音卡, so
//   HOME=<folder> XDG_DATA_HOME=<folder>/.local/share build/bin/PemmoVorela
// opens the app on it.
#include "support/async.h"
#include "support/library/fixture_library.h"
#include "support/platform/fake_credential_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

using namespace vorela;
using namespace vorela::test;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Writes a populated Vorela library."));
    args.addHelpOption();
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("calendar days"),
                                  QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed"),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption last(QStringLiteral("last"),
                                  QStringLiteral("the newest day (default: today)"),
                                  QStringLiteral("yyyy-MM-dd"));
    args.addOptions({days, seed, last});
    args.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("where to write"));
    args.process(app);
    if (args.positionalArguments().size() != 1)
        args.showHelp(2);

    FixtureLibraryShape shape;
    shape.days = std::max(1, args.value(days).toInt());
    shape.seed = args.value(seed).toUInt();
    if (args.isSet(last)) {
        shape.lastDay = QDate::fromString(args.value(last), Qt::ISODate);
        if (!shape.lastDay.isValid()) {
            std::fprintf(stderr, "make_library: --last wants yyyy-MM-dd\n");
            return 2;
        }
    }
    const QString root = QDir(args.positionalArguments().first()).absolutePath();
    FakeCredentialStore credentials; // loading the state reads no secret from the keyring

    QElapsedTimer timer;
    timer.start();
    const FixtureLibrary made =
        run(writeFixtureLibrary(root + QStringLiteral("/.local/share/vorela"),
                                root + QStringLiteral("/Documents/阿禾录音卡"), shape));
    std::printf("%d days with recordings, %d recordings, %d scenes in %.1f s\n"
                "  private data: %s\n  library:      %s\n"
                "Open it: HOME=%s XDG_DATA_HOME=%s/.local/share build/bin/PemmoVorela\n",
                made.days, made.recordings, made.scenes, double(timer.elapsed()) / 1000.0,
                qPrintable(made.dataDir), qPrintable(made.libraryDir), qPrintable(root),
                qPrintable(root));
    return 0;
}
