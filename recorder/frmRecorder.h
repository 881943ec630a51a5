#pragma once

#include "app/ChildWindow.h"
#include "app/RecorderSlot.h"
#include "recorder/TrendGraph.h"

#include <QTimer>

#include <array>
#include <memory>

struct AppContext;
class GraphSurface;
class QCheckBox;
class QLabel;
class QMdiArea;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStatusBar;
class RecordingJournal;
class Vantrel;
class channel;

// The recorder of one channel: records the channel into a sample log of its own at every
// sampling tick while the operator wants it to, shows the log as a trend graph and saves
// it as a CSV file. Closing is refused while its channel records.
class frmRecorder : public ChildWindow, public RecorderSlot
{
    Q_OBJECT
    Q_DISABLE_COPY(frmRecorder)

public:
    frmRecorder(AppContext &ctx, QMdiArea *area);
    ~frmRecorder() override;

    // Shows the window (loading it first if needed) as the recorder of channel 0 or 1.
    void startShowing(qint16 channel) override;

    // The recording tick: while recording, appends one sample of the channel, then updates
    // the status text, the graph and the information line. A conversion the channel cannot
    // compute throws ConversionError before anything is appended.
    void Timer1_Timer() override;

    // The tick's recording without its display: appends one sample of the channel to the
    // log, its summary and the journal. False when the window does not record. Benchmarks
    // fill long recordings with it; the next tick shows what it appended.
    bool recordSample();

    // Removes the journal of the window's recording, whose samples are given up.
    void discardJournal() override;

    void cmdStart_Click();
    void cmdClearDatalog_Click();
    void cmdExit_Click();
    void cmdSaveDatalog_Click();
    void chkShowData_Click();

    void firstDraw();
    void drawGraph();
    double analyzeData() const;

    const Vantrel &sampleLog() const { return *m_sampleLog; }
    qint16 channelIndex() const { return m_channelIndex; }
    bool isRecording() const { return m_recording; }
    // The journal of the recording in the window; null when there is none.
    const RecordingJournal *journal() const { return m_journal.get(); }

protected:
    void Form_Load() override;
    bool Form_QueryUnload() override;
    void Form_Unload() override;

private:
    void createControls();
    channel *currentChannel() const;
    bool appendSample();
    bool pictureShown() const;
    GraphOptions graphOptions() const;
    void paintGraph(const GraphOptions &options, double minCurrent, double maxCurrent);
    void newLog();
    void startJournal();
    void journalTrouble(const QString &text);

    AppContext &m_ctx;
    std::unique_ptr<Vantrel> m_sampleLog;
    std::unique_ptr<RecordingJournal> m_journal;
    qint16 m_channelIndex = 0;
    bool m_recording = false;
    TrendGraph m_graph;

    GraphSurface *m_scr = nullptr;
    QLabel *m_lblInfo = nullptr;
    QScrollBar *m_hScroll1 = nullptr;
    QCheckBox *m_chkAutoScale = nullptr;
    QCheckBox *m_chkGridLines = nullptr;
    QCheckBox *m_chkShowData = nullptr;
    QCheckBox *m_chkErrors = nullptr;
    QCheckBox *m_chkEnableGraph = nullptr;
    std::array<QRadioButton *, 3> m_rangeOptions{};
    QPushButton *m_cmdClearDatalog = nullptr;
    QPushButton *m_cmdSaveDatalog = nullptr;
    QPushButton *m_cmdStart = nullptr;
    QPushButton *m_cmdExit = nullptr;
    QStatusBar *m_statusBar1 = nullptr;
    QTimer m_timer1;
};
