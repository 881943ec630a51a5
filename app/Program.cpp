#include "app/Program.h"

#include "app/frmMainScreen.h"
#include "card/HelperCardDriver.h"
#include "core/Engine.h"
#include "model/Module1.h"
#include "model/SettingsStore.h"
#include "recorder/frmRecorder.h"
#include "ui/KeychainSecretStore.h"
#include "ui/ProgramIcon.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>

namespace {

// Ends the process with std::_Exit, so no destructor and no atexit handler runs.
class ExitWhenShown : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued, it runs once this paint of the window and its children is done.
        if (event->type() == QEvent::Paint && watched == parent())
            QMetaObject::invokeMethod(
                this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        // Watches only: returning true would swallow the paint it waits for.
        return false;
    }
};

// Empty where the system names no data folder: recordings then run without a journal.
QString journalFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without the test an empty base would give "/journals", a folder at the file system's root.
    return data.isEmpty() ? QString() : data + QStringLiteral("/journals");
}

} // namespace

int runVantrel(int argc, char *argv[], ProgramOptions options)
{
    QApplication app(argc, argv);
    setProgramIdentity();
    // Names the per-user data folder that holds the journals of running recordings.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));

    const QString programFolder = QCoreApplication::applicationDirPath();
    SettingsStore store;
    DialogPrompter prompter;
    KeychainSecretStore keyring;
    // The driver library runs in a helper process beside the program: whatever it does, it
    // cannot take the program down.
    HelperCardDriver driver(QDir(programFolder).filePath(HelperCardDriver::helperFileName()),
                            programFolder);
    const Services services{
        .prompter = &prompter,
        .secrets = &keyring,
        .driver = &driver,
        .store = &store,
        .locale = QLocale::system(),
        .now = [] { return QDateTime::currentDateTime(); },
        .nowMicros = systemUtcMicros,
        .openWithDesktop =
            [](const QString &path) {
                return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            },
        .programFolder = programFolder,
        .parametersFallback = defaultParametersFallback(),
        .journalFolder = journalFolder(),
    };
    Engine engine(services, {.threads = true});
    frmMainScreen mainScreen(engine, services,
                             [&engine, &services](QMdiArea *area) -> RecorderSlot * {
                                 return new frmRecorder(engine, services, area);
                             });
    if (options.exitWhenShown)
        mainScreen.installEventFilter(new ExitWhenShown(&mainScreen));
    mainScreen.Form_Load();
    mainScreen.showMaximized();
    return app.exec();
}
