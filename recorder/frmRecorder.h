#pragma once

#include "core/Services.h"
#include "recorder/GraphInspector.h"
#include "recorder/GraphView.h"
#include "recorder/TrendGraph.h"
#include "ui/ChildWindow.h"
#include "ui/FramePacer.h"
#include "ui/RecorderSlot.h"

#include <QTimer>

#include <array>
#include <memory>
#include <vector>

class ChannelRecording;
class Engine;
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

// The recorder window of one channel: starts and stops the engine's recording of the channel,
// shows it as a trend graph as it grows and saves it as a CSV file. Closing is refused while
// its channel records. The channel's active alarms are named in red in the status bar, and
// its alarm levels are lines across the graph; both follow the engine's alarms at the
// window's pace. The graph zooms and pans (GraphView, GraphViewInput) while recording goes on.
class frmRecorder : public ChildWindow, public RecorderSlot
{
    Q_OBJECT
    Q_DISABLE_COPY(frmRecorder)

public:
    frmRecorder(Engine &engine, const Services &services, QMdiArea *area);
    ~frmRecorder() override;

    // Shows the window (loading it first if needed) as the recorder of channel 0 or 1.
    void startShowing(qint16 channel) override;

    // Shows what the recording's last sample brought: the status text, the graph and the
    // information line. Runs for each sample the recording appends.
    void Timer1_Timer();

    // Removes the journal of the window's recording, whose samples are given up.
    void discardJournal();

    void cmdStart_Click();
    void cmdClearDatalog_Click();
    void cmdExit_Click();
    void cmdSaveDatalog_Click();
    void chkShowData_Click();

    // The status bar's alarm text and the graph's level lines, as a change of the alarms
    // runs it.
    void showAlarms();

    void firstDraw();
    void drawGraph();
    double analyzeData() const;

    const Vantrel &sampleLog() const;
    qint16 channelIndex() const { return m_channelIndex; }
    bool isRecording() const;
    // The journal of the recording in the window; null when there is none.
    const RecordingJournal *journal() const;
    GraphInspector &inspector() const { return *m_inspector; }

protected:
    void Form_Load() override;
    bool Form_QueryUnload() override;
    void Form_Unload() override;

private:
    void createControls();
    ChannelRecording &recording() const;
    void bind(qint16 channel);
    bool pictureShown() const;
    GraphOptions graphOptions() const;
    std::vector<double> levelReadings() const;
    void paintGraph(const GraphOptions &options, double minCurrent, double maxCurrent);
    void journalTrouble(const QString &text);
    void showMissedTicks(qint64 missed);
    void refreshGraph();
    void refreshTexts();
    void viewChosen(GraphView::Choice choice);
    void viewChanged();
    void showScroll();

    Engine &m_engine;
    const Services &m_services;
    qint16 m_channelIndex = 0;
    bool m_bound = false;
    std::vector<QMetaObject::Connection> m_recordingConnections;
    bool m_discardOnUnload = false;
    qint64 m_missedShown = -1;
    TrendGraph m_graph;
    GraphView m_view;
    FramePacer *m_graphFrame = nullptr;
    FramePacer *m_textFrame = nullptr;
    FramePacer *m_alarmFrame = nullptr;
    std::vector<double> m_levelsDrawn; // in the picture shown or pending
    ShownGraph m_shown;                // of the picture made last
    GraphInspector *m_inspector = nullptr;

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
    QLabel *m_lblMissed = nullptr;
    QLabel *m_lblAlarm = nullptr;
    QTimer m_timer1;
};
