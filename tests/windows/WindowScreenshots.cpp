// Renders the preferences, the channel setup dialog and the meters as an operator sees
// them, into the folder given as the first argument:
//   windows_screenshots docs/screenshots
#include "support/TestContext.h"
#include "windows/frmChannelSetup.h"
#include "windows/frmChannels.h"
#include "windows/frmMeters.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool save(QWidget &widget, const QDir &folder, const QString &name)
{
    // Lets pending layout and paint events run before the widget is grabbed.
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede the `QApplication`, which picks its platform plugin when constructed. A value
    // already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Points home and configuration lookups at a temporary folder, removed on exit, so the user's
    // own files don't influence the pictures.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    QApplication app(argc, argv);
    // Checked after constructing the application, which strips the options Qt itself understands
    // from the arguments.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!QDir().mkpath(folder.path()))
        return 1;

    TestContext t;
    t.shared.stableTolerance = 2;
    t.startUpModel();
    t.channel0().setValue(128);
    t.channel1().setValue(23);
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    bool ok = true;

    frmChannels preferences(t.ctx, &area);
    preferences.showChild();
    // With `&=` a failed picture is remembered for the exit code while the remaining ones are
    // still written.
    ok &= save(*preferences.subWindow(), folder, QStringLiteral("preferences.png"));
    preferences.closeChild();

    frmChannelSetup &setup = preferences.channelSetup();
    setup.fill(225, 5, QStringLiteral("ppm"), 0, 1000, true);
    // Shown without running modally, so control returns here for the grab.
    setup.show();
    ok &= save(setup, folder, QStringLiteral("channel-setup.png"));
    setup.hide();

    frmMeters meters(t.ctx, &area);
    meters.showChild();
    // The unit display comes last on purpose: the out-of-range picture below relies on option 2
    // still being selected.
    const struct
    {
        int option;
        const char *file;
    } displays[] = {{1, "meters.png"}, {0, "meters-ad-value.png"}, {2, "meters-unit.png"}};
    for (const auto &d : displays) {
        meters.findChild<QRadioButton *>(QStringLiteral("DisplayOptions%1").arg(d.option))->click();
        meters.logTimer_Timer();
        ok &= save(*meters.subWindow(), folder, QLatin1String(d.file));
    }
    // The longest texts: out of range with "Hide negative values".
    t.channel0().setValue(255);
    // With the stored defaults, 255 gives "Overrange (22.2 mA)" on CH1, and the 23 set earlier
    // gives "Underrange (2 mA)" on CH2.
    meters.findChild<QCheckBox *>(QStringLiteral("chkHideNegative"))->setChecked(true);
    meters.logTimer_Timer();
    ok &= save(*meters.subWindow(), folder, QStringLiteral("meters-out-of-range.png"));
    return ok ? 0 : 1;
}
