// Launches the real executable offscreen against a prepared preference file.
#include "base/json.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;

namespace {
// Runs the built app as a child process with its folders redirected into a temporary directory,
// and judges it by its log and by the files it leaves. A test writes a preference file or leaves
// it out, then calls launch, which blocks until the expected line shows up, the app exits or time
// runs out. The app is stopped before launch returns, so files read afterwards no longer change.
struct Launch {
    QString output;
    bool sawLine = false;
};

// Starts the app with its data in `dataHome`, waits for a line starting with `expect`, then stops it.
Launch launch(const QString& dataHome, const QString& expect) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A runtime folder of its own: a Tamora the user has running must not take this start over.
    const QString runtime = dataHome + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The XDG rules want the runtime folder open to its owner only, and Qt checks this.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TAMORA_APP_BINARY), {});
    Launch result;
    QElapsedTimer waited;
    waited.start();
    // Ends on the expected line, after 60 seconds, or when the app exits early, so a crash at
    // startup does not cost the full minute.
    while (!result.sawLine && waited.elapsed() < 60000 && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(200);
        result.output += QString::fromUtf8(app.readAll());
        // The whole text is split again each round, because a read can end in the middle of a
        // line. "[TamoraApp] shell: ho" does not match "[TamoraApp] shell: home" until the rest
        // has arrived.
        for (const QString& line : result.output.split(u'\n')) {
            result.sawLine = result.sawLine || line.startsWith(expect);
        }
    }
    // Asks politely first and kills only after 5 seconds without an exit.
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    return result;
}

void writePrefs(const QString& dataHome, const QByteArray& text) {
    QDir().mkpath(dataHome + QStringLiteral("/tamora"));
    QFile f(dataHome + QStringLiteral("/tamora/preferences.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope, so the text is on disk before the
    // app starts.
    f.write(text);
}
} // namespace

class TestStartup final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedPetStartsInPetModeAndRepairsScale();
    void noPetStartsAtHome();
    void corruptPreferencesAreKeptAndAppStarts();
};

void TestStartup::storedPetStartsInPetModeAndRepairsScale() {
    QTemporaryDir home;
    const Json pet = {{"id", "p1"}, {"name", "Mimi"}, {"category", "cat"}, {"age", ""}, {"personality", ""},
                      {"version", "standard"}, {"acquiredAt", 1700000000000}};
    Json prefs = Json::object();
    // The pet is stored as a string that itself holds JSON, hence the dump instead of a nested
    // object.
    prefs["app_state_pet"] = pet.dump();
    // 103 must come out as 105, both in the startup log and in the file, so the corrected value
    // has to be written back.
    prefs["app_state_pet_scale_percent"] = 103;
    writePrefs(home.path(), QByteArray::fromStdString(prefs.dump()));
    const Launch run = launch(home.path(), QStringLiteral("[TamoraApp] shell: pet"));
    QVERIFY2(run.sawLine, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("[Startup] mode: pet, scale: 105")), qPrintable(run.output));
    QFile f(home.filePath(QStringLiteral("tamora/preferences.json")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(Json::parse(f.readAll().toStdString())["app_state_pet_scale_percent"], 105);
}

void TestStartup::noPetStartsAtHome() {
    QTemporaryDir home;
    const Launch run = launch(home.path(), QStringLiteral("[TamoraApp] shell: home"));
    QVERIFY2(run.sawLine, qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("[Startup] mode: home, scale: 100")));
}

void TestStartup::corruptPreferencesAreKeptAndAppStarts() {
    QTemporaryDir home;
    // Cut off in the middle of true, so it cannot be parsed as JSON.
    writePrefs(home.path(), "{\"app_state_pet\": tru");
    const Launch run = launch(home.path(), QStringLiteral("[TamoraApp] shell: home"));
    QVERIFY2(run.sawLine, qPrintable(run.output));
    const QStringList aside = QDir(home.filePath(QStringLiteral("tamora")))
                                  .entryList({QStringLiteral("preferences.json.corrupt-*")}, QDir::Files);
    // Exactly one copy is set aside for one start.
    QCOMPARE(aside.size(), 1);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
