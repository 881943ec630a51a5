#include "app/AppContext.h"
#include "app/ProgramIcon.h"
#include "app/Prompter.h"
#include "app/frmMainScreen.h"
#include "card/LibraryCardDriver.h"
#include "model/Module1.h"
#include "model/SettingsStore.h"
#include "recorder/frmRecorder.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>

namespace {

// For the start-up benchmark (bench/bench_startup) only: with VANTREL_EXIT_WHEN_SHOWN set,
// the program ends as soon as its main window has been painted for the first time.
class ExitWhenShown : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued, it runs once this paint of the window and its children is done.
        if (event->type() == QEvent::Paint && watched == parent())
            QMetaObject::invokeMethod(this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
    }
};

// Empty where the system names no data folder: recordings then run without a journal.
QString journalFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/journals");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setProgramIdentity();
    // Names the per-user data folder that holds the journals of running recordings.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));

    const QString programFolder = QCoreApplication::applicationDirPath();
    Module1 shared;
    SettingsStore store;
    DialogPrompter prompter;
    LibraryCardDriver driver(programFolder);
    AppContext ctx{
        shared,
        store,
        prompter,
        driver,
        QLocale::system(),
        [] { return QDateTime::currentDateTime(); },
        [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
        programFolder,
        defaultParametersFallback(),
        journalFolder()};

    frmMainScreen mainScreen(ctx, [&ctx](QMdiArea *area) -> RecorderSlot * {
        return new frmRecorder(ctx, area);
    });
    if (qEnvironmentVariableIsSet("VANTREL_EXIT_WHEN_SHOWN"))
        mainScreen.installEventFilter(new ExitWhenShown(&mainScreen));
    mainScreen.Form_Load();
    mainScreen.showMaximized();
    return app.exec();
}
