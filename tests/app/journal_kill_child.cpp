// Records channel 1 through the real main window and recorder, from the simulator, and
// reports each finished tick on stdout as "tick N", until it is killed.
//   journal_kill_child <journal folder> <settings file> <most ticks>
#include "KillRecording.h"

#include "app/frmMainScreen.h"
#include "app/frmSimulator.h"
#include "core/Engine.h"
#include "model/SettingsStore.h"
#include "recorder/frmRecorder.h"
#include "support/FakeCardDriver.h"
#include "ui/Prompter.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSlider>

#include <cstdio>
#include <cstdlib>

namespace {

// The recording needs no box; one that shows up means something went wrong.
class NoBoxes : public Prompter
{
public:
    MessageAnswer show(QWidget *, const Message &message) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(message.text));
        std::_Exit(3);
    }
    std::optional<SaveChoice> chooseSaveFile(QWidget *, const QStringList &, const QString &,
                                             const QString &) override
    {
        std::fprintf(stderr, "unexpected save dialog\n");
        std::_Exit(3);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <journal folder> <settings file> <most ticks>\n", argv[0]);
        return 2;
    }
    const QString journalFolder = QString::fromLocal8Bit(argv[1]);
    const int mostTicks = std::atoi(argv[3]);

    SettingsStore store(QString::fromLocal8Bit(argv[2]));
    NoBoxes prompter;
    FakeCardDriver driver;
    driver.openResult = 0; // a card, so start-up has nothing to say; the simulator drives
    QDateTime clock = killrecording::start();
    const Services services{
        .prompter = &prompter,
        .driver = &driver,
        .store = &store,
        .locale = killrecording::locale(),
        .now = [&clock] { return clock; },
        .programFolder = journalFolder + QStringLiteral("/no program here"),
        .parametersFallback = journalFolder + QStringLiteral("/no parameters.ini"),
        .journalFolder = journalFolder,
        // Standing still, so the sampling's own schedule never ticks: only the ticks below.
        .steadyClock = [] { return qint64(0); },
    };
    Engine engine(services);

    frmRecorder *recorder = nullptr;
    frmMainScreen window(engine, services, [&](QMdiArea *area) -> RecorderSlot * {
        recorder = new frmRecorder(engine, services, area);
        return recorder;
    });
    window.Form_Load();
    window.findChild<QAction *>(QStringLiteral("mnuSimulator"))->trigger();
    window.findChild<QAction *>(QStringLiteral("mnuChannel0"))->trigger();
    if (!recorder || !window.simulator())
        return 4;
    recorder->findChild<QPushButton *>(QStringLiteral("cmdStart"))->click();
    QSlider *slider = window.simulator()->slider(0);

    for (int i = 0; i < mostTicks; ++i) {
        slider->setValue(killrecording::sliderValue(i));
        clock = killrecording::start().addSecs(i);
        window.sampleTimer_Timer();
        // Reported once the journal's thread has written the tick's line.
        engine.settle();
        std::printf("tick %d\n", i + 1);
        std::fflush(stdout);
    }
    // Not killed in time: the test fails on the exit.
    return 0;
}
