#pragma once

#include "card/LibraryCardDriver.h"
#include "core/Engine.h"
#include "core/Services.h"
#include "model/SettingsStore.h"
#include "support/Resident.h"
#include "ui/Prompter.h"

#include <QTemporaryDir>

#include <array>
#include <memory>

class QWidget;
class frmMainScreen;
class frmMeters;
class frmRecorder;

// Answers every box without showing it: notices with OK, questions with Cancel (the safe
// answer), the save dialog with `saveAs` (cancelled while empty) and, when `overwrite` is
// set, the question whether to overwrite it with Yes. `shown` counts what was asked.
class QuietPrompter : public Prompter
{
public:
    MessageAnswer show(QWidget *parent, const Message &message) override;
    // `saveAs`, as the first type offered.
    std::optional<SaveChoice> chooseSaveFile(QWidget *parent, const QStringList &filters,
                                             const QString &selected,
                                             const QString &initialName) override;
    int shown = 0;
    QString saveAs;
    bool overwrite = false;
};

// Sets up the process as the benchmarks need it before QApplication exists: the offscreen
// platform on a screen large enough for every window side by side, and a home, settings
// and data folder of its own so nothing of the user's is read or written.
void prepareBenchmarkProcess();

// The whole program as an operator runs it during a long recording, built from the real
// classes: the main window after its start-up (no card: the driver library is missing), the
// sampling interval at 10 ms, the simulator switched on, the meters window open, and both
// recorder windows recording with "Full Range View", "Grid Lines", "Autoscale Values" and
// "Errors in red" on. Every window lies side by side on the screen, fully visible. The
// recordings are journalled into a temporary folder beside the benchmark program.
//
// The program's clocks (the samples' time stamps and the journals' sync timing) run at
// 10 ms a sample whatever the real pace, so the journals sync as often as in a real run at
// 10 ms: about every 99th tick.
class ProgramRig
{
public:
    // With `threads`, the engine runs as the program runs it: its sampling and journals on
    // threads of their own, ticking on their own timer whenever the event loop runs, with
    // the program's real clocks. Without, nothing ticks but tick() and the clocks run 10 ms
    // a tick. Without `journals` the recordings run without (as where the system names no
    // data folder): filling a log of millions then takes seconds, not minutes.
    explicit ProgramRig(bool threads = false, bool journals = true);
    ~ProgramRig();
    ProgramRig(const ProgramRig &) = delete;
    ProgramRig &operator=(const ProgramRig &) = delete;

    // Moves both simulator sliders, as the operator's hand would: the channels take the
    // values at once; the sliders' own repaint is put on the screen before returning.
    void setInputs(qint16 channel1, qint16 channel2);

    // One sampling interval's work: the main window's sampling tick (status panels and both
    // recording ticks), the meters' own tick, then the repaints they asked for, painted into
    // the window's backing store as the event loop would.
    void tick();

    // Appends samples to both recordings without the per-tick display, through the
    // engine's recordings as the tick does (log, summary, journal); the next tick draws
    // them all.
    void prefill(qint64 samplesPerChannel);

    // The A/D value the rig's signal has at sample i: a slow wave with a little noise.
    static qint16 signalAt(qint64 i, int channel);

    qint64 samples() const; // per channel
    frmMainScreen &window() { return *m_window; }
    frmRecorder &recorder(int index) { return *m_recorders.at(std::size_t(index)); }
    frmMeters &meters() { return *m_meters; }
    Engine &engine() { return m_engine; }
    const QuietPrompter &prompter() const { return m_prompter; }
    QString journalFolder() const { return m_services.journalFolder; }

private:
    QTemporaryDir m_dir;
    SettingsStore m_store;
    QuietPrompter m_prompter;
    LibraryCardDriver m_driver;
    Services m_services;
    Engine m_engine;
    std::unique_ptr<frmMainScreen> m_window;
    std::array<frmRecorder *, 2> m_recorders{};
    frmMeters *m_meters = nullptr;
    qint64 m_next = 0;    // index of the next sample the rig's signal gives
    qint64 m_clockMs = 0; // the program's time since the rig was made
};
