// rconskelvar.conf: the keys taken, what the command line wins, and what
// the operator is told about a file or a line that cannot be used.
#include "SkelvarRcon/service/monitorconfig.h"
#include "tests/support/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace skelvar::rcon;

namespace {

const QByteArray kUrl = "postgresql://skelvar@db.example/skelvar";
const QString kOwnList = QStringLiteral("This monitor keeps its own ban list, bans.lst.");

}  // namespace

class TestMonitorConfig : public QObject {
    Q_OBJECT

private slots:
    void fileAndCommandLine_data()
    {
        QTest::addColumn<QByteArray>("file");  // "<none>": no file; "<folder>": a folder in its place
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("bansDatabase");
        QTest::addColumn<QStringList>("told");  // title|text; %1: the file's path

        QTest::newRow("no file") << QByteArray("<none>") << QStringList() << QString() << QStringList();
        QTest::newRow("the key, with comments and blanks") << "# shared bans\n\n  bans-db   =  " + kUrl + "  \n"
                                                           << QStringList() << QString(kUrl) << QStringList();
        QTest::newRow("byte-order mark and CR LF") << "\xEF\xBB\xBF"
                                                      "bans-db=" +
                                                          kUrl + "\r\n"
                                                   << QStringList() << QString(kUrl) << QStringList();
        QTest::newRow("the command line wins") << "bans-db = " + kUrl + "\n"
                                               << QStringList{"--bans-db", "postgres://other@127.0.0.1:5433/b"}
                                               << "postgres://other@127.0.0.1:5433/b" << QStringList();
        QTest::newRow("an empty option turns the file's database off")
            << "bans-db = " + kUrl + "\n"
            << QStringList{"--bans-db", ""} << QString() << QStringList();
        QTest::newRow("the command line wins over a bad URL in the file")
            << QByteArray("bans-db = mysql://x/y\n") << QStringList{"--bans-db", QString(kUrl)} << QString(kUrl)
            << QStringList();
        QTest::newRow("an empty value is no database")
            << QByteArray("bans-db =\n") << QStringList() << QString() << QStringList();
        QTest::newRow("unknown key and a line of another form are left out")
            << "colour = blue\nbans-db = " + kUrl + "\njust words\n= value\n"
            << QStringList() << QString(kUrl)
            << QStringList{"rconskelvar.conf|line 3: not of the form key = value; left out.\n"
                           "line 4: not of the form key = value; left out.\n"
                           "line 1: unknown key colour; left out."};
        QTest::newRow("a key given twice: the first counts")
            << "bans-db = " + kUrl + "\nbans-db = postgresql://x@h/y\n"
            << QStringList() << QString(kUrl)
            << QStringList{"rconskelvar.conf|line 2: bans-db was given on line 1 already; this line is left out."};
        QTest::newRow("a password in the URL")
            << QByteArray("bans-db = postgresql://u:secret@db.example/s\n") << QStringList() << QString()
            << QStringList{"rconskelvar.conf|line 1: bans-db: postgresql://u@db.example/s: holds a password; give it "
                           "in ~/.pgpass or PGPASSWORD instead. " +
                           kOwnList};
        QTest::newRow("not a postgresql URL")
            << QByteArray("bans-db = db.example\n") << QStringList() << QString()
            << QStringList{"rconskelvar.conf|line 1: bans-db: db.example: not a postgresql:// address. " + kOwnList};
        QTest::newRow("a NUL byte") << "bans-db = " + kUrl + QByteArray("\n\0x\n", 4) << QStringList() << QString()
                                    << QStringList{"rconskelvar.conf not used|%1 is not used: line 2 holds a control "
                                                   "character; the file is no text.\n" +
                                                   kOwnList};
        QTest::newRow("no UTF-8") << "bans-db = " + kUrl + "\n\xFF\xFE\n"
                                  << QStringList() << QString()
                                  << QStringList{"rconskelvar.conf not used|%1 is not used: it holds bytes that are "
                                                 "no UTF-8 text.\n" +
                                                 kOwnList};
        QTest::newRow("stray bytes, the command line's database used")
            << QByteArray("bans-db = \x01\n") << QStringList{"--bans-db", QString(kUrl)} << QString(kUrl)
            << QStringList{"rconskelvar.conf not used|%1 is not used: line 1 holds a control character; the file is "
                           "no text."};
        QTest::newRow("a folder in its place") << QByteArray("<folder>") << QStringList() << QString()
                                               << QStringList{"rconskelvar.conf not used|%1 is not used: *"};
    }

    void fileAndCommandLine()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, arguments);
        QFETCH(QString, bansDatabase);
        QFETCH(QStringList, told);
        QTemporaryDir dir;
        const QString path = dir.filePath(kConfigFileName);
        if (file == "<folder>")
            QVERIFY(QDir().mkpath(path));
        else if (file != "<none>")
            skelvar::test::writeFile(path, file);

        MonitorCommandLine line;
        QCOMPARE(readMonitorCommandLine(QStringList{"RconSkelvar", "--config", dir.path()} + arguments, &line),
                 std::nullopt);
        applyMonitorConfig(&line);
        QCOMPARE(line.monitor.bansDatabase, bansDatabase);
        QStringList got;
        for (const StoreMessage& m : line.monitor.startMessages)
            got << m.title + '|' + m.text;
        for (QString& t : told)
            t.replace("%1", QDir::toNativeSeparators(path));
        if (told.size() == 1 && told[0].endsWith('*')) {
            QCOMPARE(got.size(), 1);
            QVERIFY2(got[0].startsWith(told[0].chopped(1)), qPrintable(got[0]));
            QVERIFY2(got[0].endsWith(kOwnList), qPrintable(got[0]));
        } else {
            QCOMPARE(got, told);
        }
    }

    void badCommandLineUrlIsAUsageError()
    {
        MonitorCommandLine line;
        QCOMPARE(readMonitorCommandLine({"RconSkelvar", "--bans-db", "postgresql://u:pw@h/d"}, &line),
                 std::optional<int>(2));
    }
};

QTEST_GUILESS_MAIN(TestMonitorConfig)
#include "test_monitorconfig.moc"
