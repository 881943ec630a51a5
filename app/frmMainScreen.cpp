#include "app/frmMainScreen.h"

#include "app/frmSimulator.h"
#include "app/frmWarning.h"
#include "core/AlarmMonitor.h"
#include "core/Engine.h"
#include "core/ScratchFolder.h"
#include "model/Module1.h"
#include "model/NumberFormat.h"
#include "model/Settings.h"
#include "model/SettingsStore.h"
#include "recorder/DatalogSaver.h"
#include "recorder/JournalRecovery.h"
#include "ui/AlarmBeeper.h"
#include "ui/Prompter.h"
#include "ui/RecorderSlot.h"
#include "ui/StatusPanels.h"
#include "windows/frmAlarmSetup.h"
#include "windows/frmAlarms.h"
#include "windows/frmChannels.h"
#include "windows/frmHistorian.h"
#include "windows/frmMeters.h"
#include "windows/frmModbus.h"
#include "windows/frmPublishing.h"
#include "windows/frmWebView.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <utility>

namespace {

const QString kCardNotFound = QStringLiteral("Card not found");
const QString kCardNotFoundText = QStringLiteral("The interface card could not be found!");
const QString kCardLostText =
    QStringLiteral("The interface card stopped answering: %1\r\nWhat was recorded is kept. "
                   "Choose System > Connect with Interface to connect it again.");

// The status panels' texts of channel index 0 and 1, made once: the tick writes them
// every sampling interval.
const std::array<QString, kChannelCount> kChannelIs{QStringLiteral("CH1="), QStringLiteral("CH2=")};
const std::array<QString, kChannelCount> kChannelOff{QStringLiteral("-CH1=OFF"),
                                                     QStringLiteral("-CH2=OFF")};

const QString kAlarmsActive = QStringLiteral("ALARM: %1 active, %2 unacknowledged");
const QColor kAlarmColour(255, 0, 0);
// Some fifteen frames: a few looks a second, however often the peaks move.
constexpr int kAlarmFrames = 15;

// A refusal's reason is cut to this in the panel; the tooltip has all of it.
constexpr int kPanelReasonLength = 48;

// How publishing stands, in the few words the status bar has room for.
QString publishingText(const PublishingState &state)
{
    return state.text(kPanelReasonLength);
}

QString cardConnected(qint32 address)
{
    return QStringLiteral("Card %1 connected").arg(address);
}

} // namespace

frmMainScreen::frmMainScreen(Engine &engine, const Services &services, RecorderFactory makeRecorder,
                             QWidget *parent)
    : QMainWindow(parent), m_engine(engine), m_services(services),
      m_makeRecorder(std::move(makeRecorder)), m_endProgram([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("frmMainScreen"));
    setWindowTitle(QStringLiteral("Kestrow Vevovudavod - Vantrel"));

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);

    buildMenus();
    buildStatusBar();

    // The panels show the channels as the model holds them, once a screen refresh.
    m_panelsFrame = new FramePacer([this] { showReadings(); }, this);
    m_panelsFrame->setImmediate(m_engine.refreshesEveryTick());
    m_panelsFrame->setEvery(6);
    connect(&m_engine, &Engine::ticked, m_panelsFrame, &FramePacer::request);
    connect(&m_engine, &Engine::cardAnswered, this, &frmMainScreen::cardAnswered);
    connect(&m_engine, &Engine::cardLost, this, &frmMainScreen::cardLost);
    m_engine.setSimulating(m_mnuSimulator->isChecked());

    // The monitor tells from the sampling thread, once until it is read again.
    m_beeper = new AlarmBeeper(this);
    m_alarmsFrame = new FramePacer([this] { showAlarms(); }, this);
    m_alarmsFrame->setImmediate(m_engine.refreshesEveryTick());
    m_alarmsFrame->setEvery(kAlarmFrames);
    connect(&m_engine.alarms(), &AlarmMonitor::changed, m_alarmsFrame, &FramePacer::request,
            Qt::QueuedConnection);
    // Told from the publisher's thread at most a few times a second.
    connect(&m_engine, &Engine::publishingChanged, this, &frmMainScreen::showPublishing,
            Qt::QueuedConnection);
    connect(&m_historian, &HistorianControl::stateChanged, this, &frmMainScreen::showHistorian);

    // Restored, the window is centred with its designed client area.
    resize(twips(13905), twips(8685));
    if (const QScreen *s = screen()) {
        QRect r = rect();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

frmMainScreen::~frmMainScreen() = default;

QAction *frmMainScreen::addCommand(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

// The CSV form of the recordings started from now on, kept in the store.
void frmMainScreen::buildCsvFormMenu(QMenu *mnuOptions)
{
    const CsvForm stored = m_services.store ? readStoredCsvForm(*m_services.store) : CsvForm{};
    m_engine.setCsvForm(stored);
    mnuOptions->addSeparator()->setObjectName(QStringLiteral("dash3"));
    QMenu *mnuStamps = mnuOptions->addMenu(QStringLiteral("&Time Stamps"));
    mnuStamps->setObjectName(QStringLiteral("mnuTimeStamps"));
    mnuStamps->menuAction()->setObjectName(QStringLiteral("mnuTimeStamps"));
    auto *group = new QActionGroup(mnuStamps);
    QAction *desktop = addCommand(mnuStamps, "mnuStampsDesktop", QStringLiteral("&Desktop Form"));
    QAction *iso =
        addCommand(mnuStamps, "mnuStampsIso", QStringLiteral("&ISO 8601 with Milliseconds"));
    for (QAction *a : {desktop, iso}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    (stored.stamps == StampForm::Iso ? iso : desktop)->setChecked(true);
    QAction *header = addCommand(mnuOptions, "mnuHeaderRow", QStringLiteral("&Header Row"));
    header->setCheckable(true);
    header->setChecked(stored.header);
    auto apply = [this, iso, header] {
        const CsvForm form{iso->isChecked() ? StampForm::Iso : StampForm::Desktop,
                           header->isChecked()};
        m_engine.setCsvForm(form);
        if (m_services.store)
            writeStoredCsvForm(*m_services.store, form);
    };
    for (QAction *a : {desktop, iso, header})
        connect(a, &QAction::triggered, this, apply);
}

void frmMainScreen::buildMenus()
{
    auto addMenu = [this](const char *name, const QString &caption) {
        QMenu *menu = menuBar()->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        return menu;
    };

    QMenu *mnuFile = addMenu("mnuFile", QStringLiteral("&System"));
    connect(addCommand(mnuFile, "mnuConnect", QStringLiteral("&Connect with Interface")),
            &QAction::triggered, this, &frmMainScreen::mnuConnect_Click);
    connect(addCommand(mnuFile, "mnuDisconnect", QStringLiteral("&Disconnect from Interface")),
            &QAction::triggered, this, &frmMainScreen::mnuDisconnect_Click);
    mnuFile->addSeparator()->setObjectName(QStringLiteral("dot"));
    connect(addCommand(mnuFile, "mnuExit", QStringLiteral("&Exit")), &QAction::triggered, this,
            &frmMainScreen::mnuExit_Click);

    QMenu *mnuOptions = addMenu("mnuOptions", QStringLiteral("&Options"));
    m_mnuSimulator = addCommand(mnuOptions, "mnuSimulator", QStringLiteral("&Simulate Signal"));
    m_mnuSimulator->setCheckable(true);
    connect(m_mnuSimulator, &QAction::triggered, this, &frmMainScreen::mnuSimulator_Click);
    // While it carries its check mark the simulator drives the channels, not the card.
    connect(m_mnuSimulator, &QAction::toggled, this,
            [this](bool on) { m_engine.setSimulating(on); });
    connect(addCommand(mnuOptions, "mnuChannelOptions", QStringLiteral("&Channel Options")),
            &QAction::triggered, this, &frmMainScreen::mnuChannelOptions_Click);
    // An entry per channel here rather than in the preferences, which keep their looks.
    mnuOptions->addSeparator()->setObjectName(QStringLiteral("dash2"));
    for (int i = 0; i < kChannelCount; ++i)
        connect(addCommand(mnuOptions, qPrintable(QStringLiteral("mnuAlarmSetup%1").arg(i)),
                           QStringLiteral("Alarms for Channel &%1...").arg(i + 1)),
                &QAction::triggered, this, [this, i] { mnuAlarmSetup_Click(i); });
    connect(addCommand(mnuOptions, "mnuPublishing", QStringLiteral("&Publishing...")),
            &QAction::triggered, this, &frmMainScreen::mnuPublishing_Click);
    connect(addCommand(mnuOptions, "mnuHistorian", QStringLiteral("&Historian...")),
            &QAction::triggered, this, &frmMainScreen::mnuHistorian_Click);
    connect(addCommand(mnuOptions, "mnuModbus", QStringLiteral("&Modbus...")), &QAction::triggered,
            this, &frmMainScreen::mnuModbus_Click);
    connect(addCommand(mnuOptions, "mnuWebView", QStringLiteral("&Web View...")),
            &QAction::triggered, this, &frmMainScreen::mnuWebView_Click);
    buildCsvFormMenu(mnuOptions);
    // Read by the save flow each time a recording is saved; off until chosen here.
    QAction *mnuChecksums =
        addCommand(mnuOptions, "mnuChecksums", QStringLiteral("Chec&ksums of Saved Files"));
    mnuChecksums->setCheckable(true);
    mnuChecksums->setChecked(DatalogSaver::checksumsOn(m_services.store));
    connect(mnuChecksums, &QAction::toggled, this, [this](bool on) {
        if (m_services.store)
            m_services.store->saveSetting(DatalogSaver::kChecksumsKey, flagText(on));
    });

    QMenu *mnuWindows = addMenu("mnuWindows", QStringLiteral("&Windows"));
    connect(addCommand(mnuWindows, "mnuValues", QStringLiteral("&Meters")), &QAction::triggered,
            this, &frmMainScreen::mnuValues_Click);
    connect(addCommand(mnuWindows, "mnuAlarms", QStringLiteral("&Alarms")), &QAction::triggered,
            this, &frmMainScreen::mnuAlarms_Click);
    mnuWindows->addSeparator()->setObjectName(QStringLiteral("dash1"));
    QMenu *mnuRecorders = mnuWindows->addMenu(QStringLiteral("&Channel Recorders"));
    mnuRecorders->setObjectName(QStringLiteral("mnuRecorders"));
    mnuRecorders->menuAction()->setObjectName(QStringLiteral("mnuRecorders"));
    for (int i = 0; i < kChannelCount; ++i) {
        QAction *item = mnuRecorders->addAction(QStringLiteral("Channel 0%1").arg(i + 1));
        item->setObjectName(QStringLiteral("mnuChannel%1").arg(i));
        connect(item, &QAction::triggered, this, [this, i] { mnuChannel_Click(i); });
    }
}

void frmMainScreen::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusPanels = new StatusPanels(m_statusBar);
    // How publishing stands is told at start-up, alarms come with the ticks: publishing
    // stands first.
    m_publishingPanel = m_statusPanels->addOptional(QStringLiteral("PublishingPanel"));
    m_historianPanel = m_statusPanels->addOptional(QStringLiteral("HistorianPanel"));
    m_modbusPanel = m_statusPanels->addOptional(QStringLiteral("ModbusPanel"));
    m_webViewPanel = m_statusPanels->addOptional(QStringLiteral("WebViewPanel"));
    m_alarmPanel = m_statusPanels->addOptional(QStringLiteral("AlarmPanel"),
                                               {.bold = true, .colour = kAlarmColour});
    setStatusBar(m_statusBar);
}

QString frmMainScreen::panelText(int panel) const
{
    return m_statusPanels->text(panel - 1);
}

bool frmMainScreen::hasConnection() const
{
    return m_engine.isConnected();
}

int frmMainScreen::sampleInterval() const
{
    return m_engine.interval();
}

bool frmMainScreen::isSampling() const
{
    return m_engine.isSampling();
}

const std::array<qint16, kChannelCount> &frmMainScreen::lastValues() const
{
    return m_engine.heldValues();
}

void frmMainScreen::Form_Load()
{
    m_engine.startUp();
    showPreferences();
    // What was left unsaved comes first: a driver that cannot be reached cannot hide it.
    recoverRecordings();
    openCard(false);
    // A password to be asked for is asked over the main window.
    m_publishing.startUp(this, [this] {
        if (!isVisible())
            showMaximized();
    });
    showPublishing(m_engine.publishingState());
    m_sparkplug.startUp();
    m_historian.startUp(this, [this] {
        if (!isVisible())
            showMaximized();
    });
    showHistorian();
    // A port that cannot be opened is told in the panel, as publishing's troubles are.
    m_modbus.startUp();
    showModbus();
    m_webView.startUp();
    showWebView();
}

// What a crash, a kill or a closed window left unsaved is offered before anything else.
void frmMainScreen::recoverRecordings()
{
    // The workbooks' scratch folders that a kill left behind.
    removeDeadScratchFolders(QDir::tempPath());
    JournalRecovery recovery(m_services, this);
    if (recovery.leftBehind().isEmpty())
        return;
    if (!isVisible())
        showMaximized();
    recovery.run();
}

void frmMainScreen::openCard(bool announceConnection)
{
    // One answer at a time: a Connect while the card is still being opened asks nothing new.
    if (m_opening)
        return;
    m_opening = true;
    m_announceConnection = announceConnection;
    m_engine.connectCard();
}

void frmMainScreen::cardAnswered(qint32 result, const QString &problem)
{
    m_opening = false;
    const bool announceConnection = std::exchange(m_announceConnection, false);
    if (result == -1) {
        cardNotFound(problem);
        return;
    }
    if (result < 0 || result > 3)
        return; // neither found nor missing: nothing changes
    m_statusPanels->setText(0, cardConnected(result));
    if (announceConnection)
        m_services.prompter->show(this,
                                  notice(QStringLiteral("The connection has been established")));
}

// Posted, so the tick that found it goes on at once; the recordings go on too.
void frmMainScreen::cardLost(const QString &reason)
{
    m_statusPanels->setText(0, kCardNotFound);
    QTimer::singleShot(0, this, [this, reason] {
        m_services.prompter->show(this, notice(kCardLostText.arg(reason)));
    });
}

void frmMainScreen::cardNotFound(const QString &problem)
{
    m_statusPanels->setText(0, kCardNotFound);
    if (!isVisible())
        showMaximized();
    Message message = notice(kCardNotFoundText, QStringLiteral("Card Not Found"));
    message.detail = problem;
    m_services.prompter->show(this, message);
}

void frmMainScreen::mnuConnect_Click()
{
    if (hasConnection()) {
        m_services.prompter->show(
            this, notice(QStringLiteral("The connection has already been made. Disconnect the "
                                        "interface first."),
                         QStringLiteral("Card already connected")));
        return;
    }
    openCard(true);
}

void frmMainScreen::mnuDisconnect_Click()
{
    if (!m_engine.disconnectCard()) {
        m_services.prompter->show(this,
                                  notice(QStringLiteral("The connection was already closed")));
        return;
    }
    m_statusPanels->setText(0, QStringLiteral("Card disconnected"));
    m_services.prompter->show(this, notice(QStringLiteral("Interface card disconnected")));
}

void frmMainScreen::mnuExit_Click()
{
    const Message message = question(QStringLiteral("Are you sure you want to quit the "
                                                    "program?\r\nUnsaved data will be lost"),
                                     QStringLiteral("Quit Program"), MessageIcon::Question);
    if (m_services.prompter->show(this, message) != MessageAnswer::Yes)
        return;
    // The operator gave the unsaved data up: nothing is offered again at the next start.
    for (int index = 0; index < kChannelCount; ++index)
        m_engine.recording(index).discardJournal();
    m_endProgram();
}

// The action has already inverted its own check mark when this runs.
void frmMainScreen::mnuSimulator_Click()
{
    if (m_mnuSimulator->isChecked()) {
        if (!m_simulator)
            m_simulator = new frmSimulator(m_mdi, m_engine, *m_mnuSimulator);
        m_simulator->showChild();
    } else if (m_simulator) {
        m_simulator->hideChild();
    }
}

void frmMainScreen::mnuChannelOptions_Click()
{
    if (m_engine.model().anyChannelRecording()) {
        frmWarning warning;
        warning.exec();
        return;
    }
    showPreferences();
    m_engine.programTimer();
    m_webView.channelsChanged();
}

void frmMainScreen::mnuValues_Click()
{
    showMeters();
}

frmAlarmSetup &frmMainScreen::alarmSetup()
{
    if (!m_alarmSetup)
        m_alarmSetup = new frmAlarmSetup(m_engine, m_services, this);
    return *m_alarmSetup;
}

void frmMainScreen::mnuAlarmSetup_Click(int index)
{
    if (m_engine.model().channels[std::size_t(index)])
        alarmSetup().Activate(index);
}

frmPublishing &frmMainScreen::publishingDialog()
{
    if (!m_publishingDialog)
        m_publishingDialog = new frmPublishing(m_publishing, m_services, this, &m_sparkplug);
    return *m_publishingDialog;
}

void frmMainScreen::mnuPublishing_Click()
{
    publishingDialog().Activate();
}

frmHistorian &frmMainScreen::historianDialog()
{
    if (!m_historianDialog)
        m_historianDialog = new frmHistorian(m_historian, m_services, this);
    return *m_historianDialog;
}

void frmMainScreen::mnuHistorian_Click()
{
    historianDialog().Activate();
    // Switched off, the panel goes at once rather than with the writer's word.
    showHistorian();
}

frmModbus &frmMainScreen::modbusDialog()
{
    if (!m_modbusDialog)
        m_modbusDialog = new frmModbus(m_modbus, m_services, this);
    return *m_modbusDialog;
}

void frmMainScreen::mnuModbus_Click()
{
    modbusDialog().Activate();
    showModbus();
}

frmWebView &frmMainScreen::webViewDialog()
{
    if (!m_webViewDialog)
        m_webViewDialog = new frmWebView(m_webView, m_services, this);
    return *m_webViewDialog;
}

void frmMainScreen::mnuWebView_Click()
{
    webViewDialog().Activate();
    showWebView();
}

void frmMainScreen::mnuAlarms_Click()
{
    showAlarmList();
}

// Errors are ignored here: a slot that cannot show its window gets a new one.
void frmMainScreen::mnuChannel_Click(int index)
{
    RecorderSlot *&slot = m_recorders[std::size_t(index)];
    try {
        if (slot) {
            slot->startShowing(qint16(index));
            return;
        }
    } catch (...) {
    }
    if (!m_makeRecorder)
        return;
    try {
        if (RecorderSlot *made = m_makeRecorder(m_mdi)) {
            slot = made;
            slot->startShowing(qint16(index));
        }
    } catch (...) {
    }
}

void frmMainScreen::showPreferences()
{
    if (!m_preferences) {
        m_preferences = new frmChannels(m_engine.model(), m_services, m_mdi);
        connect(m_preferences, &frmChannels::channelChanged, this, [this] {
            m_engine.channelsChanged();
            m_sparkplug.channelsChanged();
            m_webView.channelsChanged();
        });
    }
    m_preferences->showChild();
}

void frmMainScreen::showMeters()
{
    if (!m_meters)
        m_meters = new frmMeters(m_engine.model(), m_services, m_mdi, &m_engine.alarms());
    m_meters->showChild();
}

void frmMainScreen::showAlarmList()
{
    if (!m_alarmList)
        m_alarmList = new frmAlarms(m_engine, m_services, m_mdi);
    m_alarmList->showChild();
}

QLabel *frmMainScreen::alarmPanel() const
{
    return m_statusPanels->optional(m_alarmPanel);
}

// Without an active alarm the status bar holds exactly what it always did.
void frmMainScreen::showAlarms()
{
    int active = 0;
    int unacknowledged = 0;
    bool sounding = false;
    for (const Alarm &alarm : m_engine.alarms().alarms()) {
        active += alarm.isActive();
        unacknowledged += alarm.isActive() && !alarm.acknowledged;
        sounding = sounding || alarm.isSounding();
    }
    m_beeper->setSounding(sounding);

    m_statusPanels->setOptionalText(
        m_alarmPanel, active == 0 ? QString() : kAlarmsActive.arg(active).arg(unacknowledged));
}

QLabel *frmMainScreen::publishingPanel() const
{
    return m_statusPanels->optional(m_publishingPanel);
}

QLabel *frmMainScreen::historianPanel() const
{
    return m_statusPanels->optional(m_historianPanel);
}

// While the historian is off its panel is out of the status bar, whatever its writer said
// last.
void frmMainScreen::showHistorian()
{
    const HistorianState state = m_historian.state();
    m_statusPanels->setOptionalText(
        m_historianPanel, m_historian.setup().enabled ? state.text(kPanelReasonLength) : QString(),
        state.problem);
}

// As the alarm panel: while publishing is off the panel is out of the status bar.
void frmMainScreen::showPublishing(const PublishingState &state)
{
    m_statusPanels->setOptionalText(m_publishingPanel, publishingText(state), state.problem);
}

QLabel *frmMainScreen::modbusPanel() const
{
    return m_statusPanels->optional(m_modbusPanel);
}

// The clients come and go on the server's threads: counted with the channels' panels.
void frmMainScreen::showModbus()
{
    m_statusPanels->setOptionalText(m_modbusPanel, m_modbus.statusText(kPanelReasonLength),
                                    m_modbus.statusToolTip());
}

QLabel *frmMainScreen::webViewPanel() const
{
    return m_statusPanels->optional(m_webViewPanel);
}

// Nothing of it changes between the start-up and the dialog: told after each of them.
void frmMainScreen::showWebView()
{
    m_statusPanels->setOptionalText(m_webViewPanel, m_webView.statusText(kPanelReasonLength),
                                    m_webView.statusToolTip());
}

void frmMainScreen::sampleTimer_Timer()
{
    m_engine.sampleTimer_Timer();
}

void frmMainScreen::showReadings()
{
    const Module1 &m = m_engine.model();
    for (std::size_t index = 0; index < std::size_t(kChannelCount); ++index) {
        const channel *ch = m.channels[index].get();
        m_statusPanels->setText(int(index) + 1,
                                ch && m.settings.getChannelStatus(qint16(index))
                                    ? kChannelIs[index] + QString::number(ch->getValue())
                                    : kChannelOff[index]);
    }
    showModbus();
}

// Each child window may refuse; the first refusal keeps the program running.
void frmMainScreen::closeEvent(QCloseEvent *event)
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        if (!sub->close()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
