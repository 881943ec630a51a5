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
#include <QUrl>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setProgramIdentity();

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
        defaultParametersFallback()};

    frmMainScreen mainScreen(ctx, [&ctx](QMdiArea *area) -> RecorderSlot * {
        return new frmRecorder(ctx, area);
    });
    mainScreen.Form_Load();
    mainScreen.showMaximized();
    return app.exec();
}
