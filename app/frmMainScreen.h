#pragma once

#include "core/PublishingState.h"
#include "core/Services.h"
#include "model/Module1.h"
#include "windows/HistorianControl.h"
#include "windows/ModbusControl.h"
#include "windows/PublishingControl.h"
#include "windows/SparkplugControl.h"
#include "windows/WebControl.h"

#include <QMainWindow>

#include "ui/FramePacer.h"
#include <QString>

#include <array>
#include <functional>

class AlarmBeeper;
class Engine;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QStatusBar;
class RecorderSlot;
class StatusPanels;
class frmAlarmSetup;
class frmAlarms;
class frmChannels;
class frmHistorian;
class frmMeters;
class frmModbus;
class frmPublishing;
class frmSimulator;
class frmWebView;

// The program's frame: menus, status bar and every other window. It shows what the engine's
// sampling does (the card, the channels' values) and hands the operator's commands to it.
// Form_Load is the program's start-up.
class frmMainScreen : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(frmMainScreen)

public:
    // Makes the recorder window of a channel inside the area. The window belongs to the
    // area (its Qt parent); the main window keeps the pointer for the rest of the run.
    // May throw or return null; an empty factory means no recorder window can be opened.
    using RecorderFactory = std::function<RecorderSlot *(QMdiArea *)>;

    frmMainScreen(Engine &engine, const Services &services, RecorderFactory makeRecorder,
                  QWidget *parent = nullptr);
    ~frmMainScreen() override;

    // Start-up: the engine's shared objects (settings, parameters, the channels) and its
    // sampling timer, the preferences window and the card, in that order; then the offer of
    // recordings left unsaved.
    void Form_Load();

    // One sampling tick of the engine: card reading (when connected and not simulating),
    // every recording, then the status panels.
    void sampleTimer_Timer();

    // What Exit does after Yes; quits the event loop unless replaced.
    void setEndProgram(std::function<void()> endProgram) { m_endProgram = std::move(endProgram); }

    bool hasConnection() const;
    // The sampling's interval in ms and whether it ticks.
    int sampleInterval() const;
    bool isSampling() const;
    const std::array<RecorderSlot *, kChannelCount + 1> &recorders() const { return m_recorders; }
    const std::array<qint16, kChannelCount> &lastValues() const;
    QString panelText(int panel) const; // panels 1..3 of StatusBar1
    QMdiArea *mdiArea() const { return m_mdi; }
    frmSimulator *simulator() const { return m_simulator; }
    frmChannels *preferences() const { return m_preferences; }
    frmMeters *meters() const { return m_meters; }
    frmAlarms *alarmList() const { return m_alarmList; }
    // Options > "Alarms for Channel n...": the alarm setup dialog, made on first use.
    frmAlarmSetup &alarmSetup();
    // Sounds while an alarm is neither acknowledged nor silenced, whether the list is open.
    AlarmBeeper &beeper() { return *m_beeper; }
    // The status bar's alarm panel while an alarm is active; null while none is.
    QLabel *alarmPanel() const;
    // Options > "Publishing...": the publishing dialog, made on first use.
    frmPublishing &publishingDialog();
    PublishingControl &publishing() { return m_publishing; }
    // The Sparkplug B edge node, set up in the publishing dialog.
    SparkplugControl &sparkplug() { return m_sparkplug; }
    // The status bar's panel of how publishing stands while it is on; null while it is off.
    QLabel *publishingPanel() const;
    // Options > "Historian...": the historian dialog, made on first use.
    frmHistorian &historianDialog();
    HistorianControl &historian() { return m_historian; }
    // The status bar's panel of how the historian stands while it is on; null while it is off.
    QLabel *historianPanel() const;
    // Options > "Modbus...": the Modbus dialog, made on first use.
    frmModbus &modbusDialog();
    ModbusControl &modbus() { return m_modbus; }
    // The status bar's panel of the Modbus server while it serves (or failed to at
    // start-up); null while it is off.
    QLabel *modbusPanel() const;
    // Options > "Web View...": the web view's dialog, made on first use.
    frmWebView &webViewDialog();
    WebControl &webView() { return m_webView; }
    // The status bar's panel of the web view while it serves (or failed to at start-up);
    // null while it is off.
    QLabel *webViewPanel() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildCsvFormMenu(QMenu *mnuOptions);
    void buildStatusBar();
    QAction *addCommand(QMenu *menu, const char *name, const QString &caption);

    void mnuConnect_Click();
    void mnuDisconnect_Click();
    void mnuExit_Click();
    void mnuSimulator_Click();
    void mnuChannelOptions_Click();
    void mnuValues_Click();
    void mnuAlarms_Click();
    void mnuAlarmSetup_Click(int index);
    void mnuPublishing_Click();
    void mnuHistorian_Click();
    void mnuModbus_Click();
    void mnuWebView_Click();
    void mnuChannel_Click(int index);

    // Asks the card to open; cardAnswered acts on what OpenDevice answers.
    void openCard(bool announceConnection);
    void cardAnswered(qint32 result, const QString &problem);
    void cardNotFound(const QString &problem);
    void cardLost(const QString &reason);
    void recoverRecordings();
    void showReadings();
    // What the alarm monitor holds now: the status bar's panel and the sound.
    void showAlarms();
    void showPublishing(const PublishingState &state);
    void showHistorian();
    void showModbus();
    void showWebView();

    // The preferences window, the meters window and the alarm list, shown not modally.
    void showPreferences();
    void showMeters();
    void showAlarmList();

    Engine &m_engine;
    const Services &m_services;
    RecorderFactory m_makeRecorder;
    std::function<void()> m_endProgram;

    QMdiArea *m_mdi = nullptr;
    QStatusBar *m_statusBar = nullptr;
    StatusPanels *m_statusPanels = nullptr; // belongs to the status bar
    QAction *m_mnuSimulator = nullptr;
    frmSimulator *m_simulator = nullptr;
    frmChannels *m_preferences = nullptr; // made on first showing, kept for the run
    frmMeters *m_meters = nullptr;
    frmAlarms *m_alarmList = nullptr;
    frmAlarmSetup *m_alarmSetup = nullptr;
    AlarmBeeper *m_beeper = nullptr;
    FramePacer *m_alarmsFrame = nullptr;
    // Made with the first active alarm; out of the status bar while none is active.
    int m_alarmPanel = -1; // in m_statusPanels
    PublishingControl m_publishing{m_engine, m_services};
    SparkplugControl m_sparkplug{m_engine, m_services, m_publishing};
    frmPublishing *m_publishingDialog = nullptr;
    // Made when publishing is first on; out of the status bar while it is off.
    int m_publishingPanel = -1; // in m_statusPanels
    HistorianControl m_historian{m_engine, m_services};
    frmHistorian *m_historianDialog = nullptr;
    // Out of the status bar while the historian is off.
    int m_historianPanel = -1; // in m_statusPanels
    ModbusControl m_modbus{m_engine, m_services};
    frmModbus *m_modbusDialog = nullptr;
    int m_modbusPanel = -1; // in m_statusPanels
    WebControl m_webView{m_engine, m_services};
    frmWebView *m_webViewDialog = nullptr;
    int m_webViewPanel = -1; // in m_statusPanels

    std::array<RecorderSlot *, kChannelCount + 1> m_recorders{}; // the last slot stays empty
    bool m_announceConnection = false;
    bool m_opening = false; // a connect is on its way to the card
    FramePacer *m_panelsFrame = nullptr;
};
