#include "support/ProgramRig.h"

#include "app/frmMainScreen.h"
#include "app/frmSimulator.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "recorder/frmRecorder.h"
#include "windows/frmChannels.h"
#include "windows/frmMeters.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardPaths>
#include <QWindow>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

MessageAnswer QuietPrompter::show(QWidget *, const Message &message)
{
    ++shown;
    if (message.buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    if (overwrite && message.text == QLatin1String("The file already exists. Overwrite?"))
        return MessageAnswer::Yes;
    return MessageAnswer::Cancel;
}

std::optional<Prompter::SaveChoice> QuietPrompter::chooseSaveFile(QWidget *,
                                                                  const QStringList &filters,
                                                                  const QString &, const QString &)
{
    ++shown;
    if (saveAs.isEmpty())
        return std::nullopt;
    return SaveChoice{saveAs, filters.value(0)};
}

namespace {

constexpr qint64 kIntervalMs = 10;

QString makeScreenConfig()
{
    // One screen of 2560 x 1440 at 96 dpi: every window fits beside the others.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 2560,)"
                   R"( "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    return path;
}

} // namespace

void prepareBenchmarkProcess()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + makeScreenConfig()).toLocal8Bit());
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
}

namespace {

template <typename T> T *child(QWidget *in, const char *name)
{
    T *c = in->findChild<T *>(QLatin1String(name));
    if (!c)
        throw std::runtime_error(std::string("no control ") + name);
    return c;
}

void trigger(QWidget *in, const char *name)
{
    child<QAction>(in, name)->trigger();
}

} // namespace

ProgramRig::ProgramRig(bool threads, bool journals)
    // Beside the program, on the machine's disk, as a real data folder would be.
    : m_dir(QCoreApplication::applicationDirPath() + QStringLiteral("/rig-XXXXXX")),
      m_store(m_dir.filePath(QStringLiteral("store.ini"))),
      m_driver(m_dir.filePath(QStringLiteral("program"))), // no driver library there
      m_services{
          .prompter = &m_prompter,
          .driver = &m_driver,
          .store = &m_store,
          .locale = QLocale::system(),
          // With threads, the program's own clocks: the sampling keeps time by them.
          .now = threads
                     ? std::function<QDateTime()>([] { return QDateTime::currentDateTime(); })
                     : [this,
                        start = QDateTime::currentDateTime()] { return start.addMSecs(m_clockMs); },
          .openWithDesktop = [](const QString &) { return true; },
          .programFolder = m_dir.filePath(QStringLiteral("program")),
          .parametersFallback = m_dir.filePath(QStringLiteral("parameters.ini")),
          .journalFolder = journals ? m_dir.filePath(QStringLiteral("journals")) : QString(),
          .steadyClock = threads ? std::function<qint64()>() : [this] { return m_clockMs; },
      },
      m_engine(m_services, {.threads = threads})
{
    QDir().mkpath(m_services.programFolder);
    m_store.saveSetting(QStringLiteral("Interval"), QStringLiteral("10"));
    m_window = std::make_unique<frmMainScreen>(
        m_engine, m_services, [this](QMdiArea *area) -> RecorderSlot * {
            return new frmRecorder(m_engine, m_services, area);
        });
    m_window->Form_Load(); // no card: shows itself, then the notice
    m_window->showMaximized();

    trigger(m_window.get(), "mnuSimulator");
    trigger(m_window.get(), "mnuValues");
    trigger(m_window.get(), "mnuChannel0");
    trigger(m_window.get(), "mnuChannel1");
    m_meters = m_window->meters();
    for (int i = 0; i < 2; ++i)
        m_recorders[std::size_t(i)] =
            dynamic_cast<frmRecorder *>(m_window->recorders()[std::size_t(i)]);
    if (!m_meters || !m_recorders[0] || !m_recorders[1] || !m_window->simulator())
        throw std::runtime_error("a window did not open");

    // Side by side: the recorders in the top row, the others below.
    QMdiSubWindow *const subs[] = {m_recorders[0]->subWindow(), m_recorders[1]->subWindow(),
                                   m_meters->subWindow(), m_window->simulator()->subWindow(),
                                   m_window->preferences()->subWindow()};
    subs[0]->move(0, 0);
    subs[1]->move(subs[0]->geometry().right() + 1, 0);
    const int below = std::max(subs[0]->geometry().bottom(), subs[1]->geometry().bottom()) + 1;
    subs[2]->move(0, below);
    subs[3]->move(subs[2]->geometry().right() + 1, below);
    subs[4]->move(subs[3]->geometry().right() + 1, below);

    // The main window's expose comes from the window system: only the event loop delivers
    // it, and nothing is painted before it. From here on the rig's ticks deliver only
    // posted events, so the program's own timers never add ticks of their own.
    QCoreApplication::processEvents();
    if (!m_window->windowHandle() || !m_window->windowHandle()->isExposed())
        throw std::runtime_error("the main window is not on the screen");

    for (frmRecorder *r : m_recorders) {
        child<QCheckBox>(r, "chkAutoScale")->click();
        child<QRadioButton>(r, "rangeOptions0")->click();
        if (!child<QCheckBox>(r, "chkGridLines")->isChecked() ||
            !child<QCheckBox>(r, "chkErrors")->isChecked())
            throw std::runtime_error("grid and errors in red are on by default");
        child<QPushButton>(r, "cmdStart")->click();
        if (!r->isRecording())
            throw std::runtime_error("the recorder does not record");
    }
    setInputs(signalAt(0, 0), signalAt(0, 1));
}

ProgramRig::~ProgramRig()
{
    // The journals are given up with the folder.
    for (frmRecorder *r : m_recorders) {
        if (r)
            r->discardJournal();
    }
}

qint16 ProgramRig::signalAt(qint64 i, int channel)
{
    // An hour-long swell (at 10 ms) over the middle of the range, and noise of a few steps
    // from a cheap hash so every run sees the same values.
    const double swell = 60 * std::sin(2 * M_PI * double(i) / 360000.0 + channel);
    const quint64 h = (quint64(i) * 0x9E3779B97F4A7C15ull) ^ quint64(channel);
    const int noise = int((h >> 59) % 7) - 3;
    return qint16(std::clamp(int(std::lround(128 + swell)) + noise, 0, 254));
}

void ProgramRig::setInputs(qint16 channel1, qint16 channel2)
{
    m_window->simulator()->slider(0)->setValue(channel1);
    m_window->simulator()->slider(1)->setValue(channel2);
    QCoreApplication::sendPostedEvents();
}

void ProgramRig::tick()
{
    m_clockMs += kIntervalMs;
    m_window->sampleTimer_Timer();
    m_meters->logTimer_Timer();
    QCoreApplication::sendPostedEvents();
    ++m_next;
}

void ProgramRig::prefill(qint64 samplesPerChannel)
{
    Module1 &model = m_engine.model();
    for (qint64 k = 0; k < samplesPerChannel; ++k, ++m_next) {
        m_clockMs += kIntervalMs;
        const double timeStamp = toOleDate(m_services.now());
        for (int c = 0; c < kChannelCount; ++c) {
            channel &ch = *model.channels[std::size_t(c)];
            ch.setValue(signalAt(m_next, c));
            ChannelRecording &recording = m_engine.recording(c);
            // Unheard by the window, which shows them all at the next tick.
            const QSignalBlocker unheard(recording);
            recording.append(ChannelRecording::sampleOf(ch, timeStamp));
        }
    }
    setInputs(signalAt(m_next, 0), signalAt(m_next, 1));
}

qint64 ProgramRig::samples() const
{
    return m_recorders[0]->sampleLog().getUBound();
}

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * sysconf(_SC_PAGESIZE);
}
