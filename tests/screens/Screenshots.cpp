// Renders every window of the program, as an operator meets it, into PNG files:
//   vantrel_screenshots <folder>
// The windows are the real ones, built on a temporary settings store and a stand-in card
// that is not found; the message boxes are the real ones too, answered by this program.
// tools/screenshots.sh runs it under Xvfb with a window manager, so top-level windows have
// their frames; under the offscreen platform the same pictures come without frames.
//
// Each window is also searched for clipped captions (CaptionFit.h). The exit status is 1
// when a caption is clipped or a picture cannot be written, so a run at QT_SCALE_FACTOR=2
// checks the layouts at double scale.
#include "CaptionFit.h"

#include "app/frmMainScreen.h"
#include "app/frmSimulator.h"
#include "core/ChannelAlarmSetup.h"
#include "model/Module1.h"
#include "recorder/GraphPicture.h"
#include "recorder/frmRecorder.h"
#include "support/MemorySecretStore.h"
#include "support/TestContext.h"
#include "ui/AlarmBeeper.h"
#include "ui/ClassicFont.h"
#include "ui/ProgramIcon.h"
#include "ui/Prompter.h"
#include "windows/frmAlarms.h"
#include "windows/frmChannels.h"
#include "windows/frmHistorian.h"
#include "windows/frmMeters.h"
#include "windows/frmModbus.h"
#include "windows/frmPublishing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Lets the window system map, place and paint what was just shown.
void settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class Camera
{
public:
    explicit Camera(const QDir &folder) : m_folder(folder) {}

    bool ok() const { return m_ok; }

    // A child window with its frame, or a dialog's client area.
    void window(QWidget &w, const QString &name)
    {
        settle(100);
        checkCaptions(w);
        save(w.grab(), name);
    }

    // A top-level window with the frame the window manager gives it.
    void framed(QWidget &w, const QString &name)
    {
        settle();
        checkCaptions(w);
        if (onScreen())
            save(w.screen()->grabWindow(0, w.frameGeometry().x(), w.frameGeometry().y(),
                                        w.frameGeometry().width(), w.frameGeometry().height()),
                 name);
        else
            save(w.grab(), name);
    }

    // The main window and whatever stands over it, as the screen shows them.
    void scene(QWidget &main, QWidget *over, const QString &name)
    {
        settle();
        checkCaptions(main);
        if (onScreen()) {
            const QRect r = main.frameGeometry() & main.screen()->geometry();
            save(main.screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()), name);
            return;
        }
        // Offscreen, each window has its own picture: put them together by hand.
        QPixmap picture = main.grab();
        if (over) {
            QPainter painter(&picture);
            painter.drawPixmap(over->geometry().topLeft() - main.geometry().topLeft(),
                               over->grab());
        }
        save(picture, name);
    }

    void checkCaptions(const QWidget &w)
    {
        for (const QString &p : clippedCaptions(w)) {
            std::fprintf(stderr, "clipped caption: %s\n", qPrintable(p));
            m_ok = false;
        }
    }

    // A file the program writes, as it wrote it.
    void file(const QByteArray &bytes, const QString &name)
    {
        QFile out(m_folder.filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(out.fileName()));
            m_ok = false;
            return;
        }
        std::printf("%s (%lld bytes)\n", qPrintable(out.fileName()), (long long)bytes.size());
    }

private:
    static bool onScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    void save(const QPixmap &picture, const QString &name)
    {
        const QString path = m_folder.filePath(name);
        if (picture.isNull() || !picture.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            m_ok = false;
            return;
        }
        std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
    }

    QDir m_folder;
    bool m_ok = true;
};

// Runs `act` on the next modal dialog once it is up; `act` must close it.
void whenModal(std::function<void(QDialog &)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject(); // never leave the program waiting
    });
    poll->start();
}

void clickButton(QDialog &dialog, QMessageBox::StandardButton which)
{
    if (auto *box = qobject_cast<QMessageBox *>(&dialog))
        box->button(which)->click();
}

template <class T> T &control(QObject &parent, const char *name)
{
    T *c = parent.findChild<T *>(QLatin1String(name));
    if (!c) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(1);
    }
    return *c;
}

// A slider swept up and down, past both ends of the 4..20 mA band.
int sweep(int i)
{
    const double swing = std::sin(i / 60.0) * 0.8 + std::sin(i / 11.0) * 0.15;
    return std::clamp(int(std::lround(135 + 125 * swing)), 0, 254);
}

void writeParameters(const QString &folder)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("parameters.ini")));
    if (file.open(QIODevice::WriteOnly))
        file.write("[Global]\r\nminCurrent=4\r\nmaxCurrent=20\r\nStableTolerance=2\r\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    QApplication app(argc, argv);
    setProgramIdentity();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [the face the windows must get]\n", argv[0]);
        return 2;
    }
    // A font set that did not take effect would check the layouts against the wrong face.
    const QString face = QFontInfo(classicControlFont()).family();
    if (argc > 2 && face != QString::fromLocal8Bit(argv[2])) {
        std::fprintf(stderr, "the windows got %s, not %s\n", qPrintable(face), argv[2]);
        return 1;
    }
    std::printf("face: %s\n", qPrintable(face));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path()))
        return 1;
    Camera camera(folder);

    // The program as installed without its driver library, with the example parameters.
    TestContext t;
    t.driver.openResult = -1;
    t.driver.problemText = QStringLiteral("Driver library looked for: "
                                          "/usr/lib/vantrel/libk8055d.so\n"
                                          "Missing: the file itself.");
    writeParameters(t.services.programFolder);
    DialogPrompter prompter;
    t.services.prompter = &prompter;
    t.services.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    t.services.openWithDesktop = [](const QString &) { return true; };
    MemorySecretStore keyring; // a desktop with a keyring, as most have
    t.services.secrets = &keyring;
    frmMainScreen main(t.engine, t.services, [&t](QMdiArea *area) -> RecorderSlot * {
        return new frmRecorder(t.engine, t.services, area);
    });
    main.setEndProgram([] {});

    // First start: the preferences, and the card is not found.
    whenModal([&](QDialog &box) {
        camera.scene(main, &box, QStringLiteral("main-window.png"));
        camera.framed(box, QStringLiteral("message-card-not-found.png"));
        clickButton(box, QMessageBox::Ok);
    });
    main.Form_Load();
    // The sampling cycle is driven by hand below, so every run draws the same pictures.
    t.engine.programTimer(0);
    settle();

    frmChannels &preferences = *main.preferences();
    camera.window(*preferences.subWindow(), QStringLiteral("preferences.png"));
    whenModal([&](QDialog &setup) {
        camera.framed(setup, QStringLiteral("channel-setup.png"));
        setup.reject();
    });
    control<QPushButton>(preferences, "mnuConfig0").click();
    control<QPushButton>(preferences, "cmdApply").click();

    // The simulator drives both channels.
    control<QAction>(main, "mnuSimulator").trigger();
    frmSimulator &simulator = *main.simulator();
    simulator.subWindow()->move(0, 600);
    simulator.slider(0)->setValue(128);
    simulator.slider(1)->setValue(191);
    main.sampleTimer_Timer();
    camera.window(*simulator.subWindow(), QStringLiteral("simulator.png"));

    control<QAction>(main, "mnuValues").trigger();
    frmMeters &meters = *main.meters();
    meters.subWindow()->move(820, 0);
    const struct
    {
        int option;
        const char *file;
    } displays[] = {{1, "meters.png"}, {0, "meters-ad-value.png"}, {2, "meters-unit.png"}};
    for (const auto &d : displays) {
        control<QRadioButton>(meters, qPrintable(QStringLiteral("DisplayOptions%1").arg(d.option)))
            .click();
        meters.logTimer_Timer();
        camera.window(*meters.subWindow(), QLatin1String(d.file));
    }
    // The longest texts: over range with "Hide negative values".
    simulator.slider(0)->setValue(254);
    control<QCheckBox>(meters, "chkHideNegative").setChecked(true);
    meters.logTimer_Timer();
    camera.window(*meters.subWindow(), QStringLiteral("meters-out-of-range.png"));

    // A recording of channel 1, the simulator swept up and down.
    control<QAction>(main, "mnuChannel0").trigger();
    auto &recorder = *static_cast<frmRecorder *>(main.recorders()[0]);
    recorder.subWindow()->move(0, 0);
    auto record = [&](int samples) {
        recorder.cmdStart_Click();
        for (int i = 0; i < samples; ++i) {
            simulator.slider(0)->setValue(sweep(i));
            simulator.slider(1)->setValue(sweep(i + 200) / 2 + 60);
            main.sampleTimer_Timer();
            meters.logTimer_Timer();
            t.clock = t.clock.addSecs(1);
        }
    };
    record(1000);
    camera.window(*recorder.subWindow(), QStringLiteral("recorder.png"));
    camera.scene(main, nullptr, QStringLiteral("main-window-recording.png"));

    // Channel Options while a channel records.
    whenModal([&](QDialog &warning) {
        camera.framed(warning, QStringLiteral("warning.png"));
        warning.accept();
    });
    control<QAction>(main, "mnuChannelOptions").trigger();
    recorder.cmdStart_Click();

    // A second recording over the first one, the whole of it in view.
    control<QRadioButton>(recorder, "rangeOptions0").click();
    whenModal([&](QDialog &box) {
        camera.framed(box, QStringLiteral("message-save-data.png"));
        clickButton(box, QMessageBox::Yes);
    });
    record(3000);
    recorder.cmdStart_Click();
    camera.window(*recorder.subWindow(), QStringLiteral("recorder-full.png"));

    // Alarms, after every picture above (which show a program without any): channel 1 as a
    // gas detector, NE 43, a warning at 20 %LEL and a latching alarm at 40 %LEL.
    main.beeper().setBeep([] {});
    ChannelAlarmSetup gas;
    gas.health = LoopHealth::ne43();
    gas.levels = {AlarmLevel{.value = 20, .hysteresis = 1},
                  AlarmLevel{.value = 40, .hysteresis = 1, .latching = true}};
    if (const QString problem = t.engine.setAlarmSetup(0, gas); !problem.isEmpty()) {
        std::fprintf(stderr, "alarm setup refused: %s\n", qPrintable(problem));
        return 1;
    }
    // ALARM_SETUP_SHOT
    whenModal([&](QDialog &setup) {
        camera.framed(setup, QStringLiteral("alarm-setup.png"));
        setup.reject();
    });
    control<QAction>(main, "mnuAlarmSetup0").trigger();
    whenModal([&](QDialog &box) { clickButton(box, QMessageBox::Yes); });
    record(700);
    camera.window(*recorder.subWindow(), QStringLiteral("recorder-alarm.png"));
    camera.window(*meters.subWindow(), QStringLiteral("meters-alarm.png"));
    control<QAction>(main, "mnuAlarms").trigger();
    frmAlarms &alarms = *main.alarmList();
    alarms.subWindow()->move(0, 420);
    settle();
    camera.window(*alarms.subWindow(), QStringLiteral("alarms.png"));
    camera.scene(main, nullptr, QStringLiteral("main-window-alarm.png"));

    // Exploring a recording: the 100% view scrolled back, zoomed in twice about a rise, the
    // pointer's readout and a pair of markers from the foot of the rise to its top.
    if (const QString problem = t.engine.setAlarmSetup(0, ChannelAlarmSetup{}); !problem.isEmpty())
        return 1;
    t.engine.alarms().acknowledgeAll();
    recorder.cmdStart_Click();
    whenModal([&](QDialog &box) { clickButton(box, QMessageBox::Yes); });
    record(2000);
    recorder.cmdStart_Click();
    settle(100);
    control<QRadioButton>(recorder, "rangeOptions2").click();
    control<QScrollBar>(recorder, "HScroll1").setValue(600);
    QWidget &scr = control<QWidget>(recorder, "SCR");
    auto mouse = [&](QEvent::Type type, double x, double y, Qt::MouseButton button,
                     Qt::MouseButtons held) {
        const QPointF at(x + 2, y + 2); // the surface's border
        QMouseEvent e(type, at, scr.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&scr, &e);
    };
    for (int notch = 0; notch < 2; ++notch) {
        const QPointF at(2 + 300, 200);
        QWheelEvent wheel(at, scr.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&scr, &wheel);
    }
    for (const double x : {190.0, 420.0}) {
        mouse(QEvent::MouseButtonPress, x, 200, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, x, 200, Qt::LeftButton, Qt::NoButton);
    }
    mouse(QEvent::MouseMove, 560, 150, Qt::NoButton, Qt::NoButton);
    camera.window(*recorder.subWindow(), QStringLiteral("recorder-explore.png"));
    camera.file(recorder.inspector().picture().svg(), QStringLiteral("trend.svg"));
    // Publishing, after every picture above (which show a program that does not publish):
    // the dialog filled in, and cancelled, so nothing goes to a broker that is not there.
    whenModal([&](QDialog &dialog) {
        control<QCheckBox>(dialog, "chkEnabled").setChecked(true);
        control<QLineEdit>(dialog, "inpHost").setText(QStringLiteral("broker.plant.example"));
        control<QCheckBox>(dialog, "chkTls").click();
        control<QLineEdit>(dialog, "inpCaFile")
            .setText(QStringLiteral("/etc/vantrel/plant-ca.pem"));
        control<QLineEdit>(dialog, "inpUser").setText(QStringLiteral("north-gate"));
        control<QLineEdit>(dialog, "inpPassword").setText(QStringLiteral("not a real one"));
        control<QCheckBox>(dialog, "chkRemember").setChecked(true);
        control<QLineEdit>(dialog, "inpStation").setText(QStringLiteral("north-gate"));
        control<QCheckBox>(dialog, "chkSparkplug").setChecked(true);
        control<QLineEdit>(dialog, "inpSparkplugGroup").setText(QStringLiteral("plant-a"));
        control<QLineEdit>(dialog, "inpSparkplugHost").setText(QStringLiteral("scada-1"));
        // A window manager under load may frame it late.
        for (int i = 0; i < 20 && dialog.frameGeometry() == dialog.geometry(); ++i)
            settle(100);
        camera.framed(dialog, QStringLiteral("publishing.png"));
        dialog.reject();
    });
    control<QAction>(main, "mnuPublishing").trigger();
    // The status bar as a publisher that has just reached its broker again tells it.
    emit t.engine.publishingChanged({PublishingState::Connection::Connected, 1234, QString()});
    settle();
    camera.scene(main, nullptr, QStringLiteral("main-window-publishing.png"));
    // The historian's dialog the same way: filled in, and cancelled.
    whenModal([&](QDialog &dialog) {
        control<QCheckBox>(dialog, "chkEnabled").setChecked(true);
        control<QLineEdit>(dialog, "inpUrl")
            .setText(QStringLiteral("http://historian.plant.example:8086"));
        control<QRadioButton>(dialog, "optV2").setChecked(true);
        control<QLineEdit>(dialog, "inpOrg").setText(QStringLiteral("plant"));
        control<QLineEdit>(dialog, "inpBucket").setText(QStringLiteral("north-gate"));
        control<QLineEdit>(dialog, "inpToken").setText(QStringLiteral("not a real one"));
        control<QCheckBox>(dialog, "chkRemember").setChecked(true);
        for (int i = 0; i < 20 && dialog.frameGeometry() == dialog.geometry(); ++i)
            settle(100);
        camera.framed(dialog, QStringLiteral("historian.png"));
        dialog.reject();
    });
    control<QAction>(main, "mnuHistorian").trigger();

    // The Modbus server set up on a port of its own, and the status bar with a client.
    quint16 modbusPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        modbusPort = probe.serverPort();
    }
    whenModal([&](QDialog &dialog) {
        control<QCheckBox>(dialog, "chkEnabled").setChecked(true);
        control<QLineEdit>(dialog, "inpPort").setText(QString::number(modbusPort));
        for (int i = 0; i < 20 && dialog.frameGeometry() == dialog.geometry(); ++i)
            settle(100);
        camera.framed(dialog, QStringLiteral("modbus.png"));
        control<QPushButton>(dialog, "cmdOK").click();
    });
    control<QAction>(main, "mnuModbus").trigger();
    QTcpSocket modbusClient;
    modbusClient.connectToHost(QStringLiteral("127.0.0.1"), modbusPort);
    modbusClient.waitForConnected(60000);
    for (int i = 0; i < 600 && !(main.modbusPanel() &&
                                 main.modbusPanel()->text() == QStringLiteral("Modbus: 1 client"));
         ++i) {
        main.sampleTimer_Timer();
        settle(100);
    }
    camera.scene(main, nullptr, QStringLiteral("main-window-modbus.png"));

    // The web view served on a port of its own, with a password typed, and its panel.
    quint16 webPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        webPort = probe.serverPort();
    }
    whenModal([&](QDialog &dialog) {
        control<QCheckBox>(dialog, "chkEnabled").setChecked(true);
        control<QLineEdit>(dialog, "inpPort").setText(QString::number(webPort));
        control<QLineEdit>(dialog, "inpCertFile").setText(QStringLiteral("/etc/vantrel/web.pem"));
        control<QLineEdit>(dialog, "inpKeyFile").setText(QStringLiteral("/etc/vantrel/web.key"));
        control<QLineEdit>(dialog, "inpPassword").setText(QStringLiteral("not a real one"));
        for (int i = 0; i < 20 && dialog.frameGeometry() == dialog.geometry(); ++i)
            settle(100);
        camera.framed(dialog, QStringLiteral("web-view.png"));
        // Served without the made-up TLS files, which do not exist.
        control<QLineEdit>(dialog, "inpCertFile").clear();
        control<QLineEdit>(dialog, "inpKeyFile").clear();
        control<QPushButton>(dialog, "cmdOK").click();
    });
    control<QAction>(main, "mnuWebView").trigger();
    settle(100);
    camera.scene(main, nullptr, QStringLiteral("main-window-web-view.png"));

    return camera.ok() ? 0 : 1;
}
