#include "app/frmMainScreen.h"

#include "app/KeptBackdrop.h"
#include "app/Prompter.h"
#include "app/RecorderSlot.h"
#include "app/TimerControl.h"
#include "app/VariationFilter.h"
#include "app/frmSimulator.h"
#include "app/frmWarning.h"
#include "card/modCommunications.h"
#include "model/Module1.h"
#include "model/Settings.h"
#include "recorder/JournalRecovery.h"
#include "windows/frmChannels.h"
#include "windows/frmMeters.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>

namespace {

const QString kCardNotFound = QStringLiteral("Card not found");
const QString kCardNotFoundText = QStringLiteral("The interface card could not be found!");
constexpr int kPanelWidth = twips(1440);

// The status panels' texts of channel index 0 and 1, made once: the tick writes them
// every sampling interval.
const std::array<QString, 2> kChannelIs{QStringLiteral("CH1="), QStringLiteral("CH2=")};
const std::array<QString, 2> kChannelOff{QStringLiteral("-CH1=OFF"), QStringLiteral("-CH2=OFF")};

QString cardConnected(qint32 address)
{
    return QStringLiteral("Card %1 connected").arg(address);
}

} // namespace

frmMainScreen::frmMainScreen(AppContext &ctx, RecorderFactory makeRecorder, QWidget *parent)
    : QMainWindow(parent), m_ctx(ctx), m_makeRecorder(std::move(makeRecorder)),
      m_endProgram([] { QCoreApplication::exit(0); })
{
    setObjectName(QStringLiteral("frmMainScreen"));
    setWindowTitle(QStringLiteral("Kestrow Vevovudavod - Vantrel"));

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);

    buildMenus();
    buildStatusBar();

    m_sampleTimer.setObjectName(QStringLiteral("sampleTimer"));
    m_sampleTimer.setInterval(1000);
    connect(&m_sampleTimer, &QTimer::timeout, this, &frmMainScreen::sampleTimer_Timer);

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
    connect(addCommand(mnuOptions, "mnuChannelOptions", QStringLiteral("&Channel Options")),
            &QAction::triggered, this, &frmMainScreen::mnuChannelOptions_Click);

    QMenu *mnuWindows = addMenu("mnuWindows", QStringLiteral("&Windows"));
    connect(addCommand(mnuWindows, "mnuValues", QStringLiteral("&Meters")), &QAction::triggered,
            this, &frmMainScreen::mnuValues_Click);
    mnuWindows->addSeparator()->setObjectName(QStringLiteral("dash1"));
    QMenu *mnuRecorders = mnuWindows->addMenu(QStringLiteral("&Channel Recorders"));
    mnuRecorders->setObjectName(QStringLiteral("mnuRecorders"));
    mnuRecorders->menuAction()->setObjectName(QStringLiteral("mnuRecorders"));
    for (int i = 0; i < 2; ++i) {
        QAction *item = mnuRecorders->addAction(QStringLiteral("Channel 0%1").arg(i + 1));
        item->setObjectName(QStringLiteral("mnuChannel%1").arg(i));
        connect(item, &QAction::triggered, this, [this, i] { mnuChannel_Click(i); });
    }
}

void frmMainScreen::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    const std::array<QString, 3> initial{QStringLiteral("Interface Status"),
                                         QStringLiteral("Channel 01"),
                                         QStringLiteral("Channel 02")};
    for (int i = 0; i < 3; ++i) {
        QLabel *panel = new KeptBackdrop<QLabel>(initial[std::size_t(i)], m_statusBar);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        // The classic width, wider only where the desktop's font would clip the text.
        panel->setMinimumWidth(kPanelWidth);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        m_statusBar->addWidget(panel);
        panel->installEventFilter(this);
        m_panels[std::size_t(i)] = panel;
    }
    // A panel's twin outside the bar's layout, never shown: it measures texts.
    m_panelMeasure = new QLabel(m_statusBar);
    m_panelMeasure->hide();
    m_panelMeasure->setMinimumWidth(kPanelWidth);
    m_panelMeasure->setFrameShape(QFrame::StyledPanel);
    m_panelMeasure->setFrameShadow(QFrame::Sunken);
    m_panelMeasure->ensurePolished();
    setStatusBar(m_statusBar);
}

QString frmMainScreen::panelText(int panel) const
{
    return m_panels.at(std::size_t(panel - 1))->text();
}

namespace {

bool isHeld(const QLabel *panel)
{
    return panel->minimumSize() == panel->maximumSize();
}

void release(QLabel *panel)
{
    panel->setMinimumSize(kPanelWidth, 0);
    panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace

// The width the status bar gives a free panel for a text: a held one's own size hint
// would only give back its size.
int frmMainScreen::laidOutWidth(const QLabel *panel, const QString &text) const
{
    // Measuring lays the text out; a reading comes back often, its width is kept.
    const QString font = panel->font().key();
    if (font != m_measuredFont || m_measuredWidths.size() > 4096) {
        m_measuredWidths.clear();
        m_measuredFont = font;
    }
    if (const auto known = m_measuredWidths.constFind(text); known != m_measuredWidths.cend())
        return *known;
    m_panelMeasure->setFont(panel->font());
    m_panelMeasure->setText(text);
    const int width =
        std::max(m_panelMeasure->sizeHint().width(), m_panelMeasure->minimumSizeHint().width());
    m_measuredWidths.insert(text, width);
    return width;
}

// A new text makes a label ask its layout for a new size, and the status bar answers by
// laying itself and the main window out anew and repainting every panel, at every tick. A
// panel the status bar has laid out is held at its size instead while its texts keep
// that width; a text of another width lets it go for one layout.
void frmMainScreen::setPanelText(std::size_t index, const QString &text)
{
    QLabel *panel = m_panels[index];
    if (panel->text() == text)
        return;
    if (!isHeld(panel) && panel->isVisible() && panel->width() == laidOutWidth(panel, panel->text()))
        panel->setFixedSize(panel->size());
    panel->setText(text);
    if (isHeld(panel) && panel->width() != laidOutWidth(panel, text))
        release(panel);
}

// A new font or style gives the panels other sizes: the status bar lays them out afresh.
bool frmMainScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_measuredWidths.clear();
        for (QLabel *panel : m_panels) {
            if (watched == panel && isHeld(panel))
                release(panel);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMainScreen::Form_Load()
{
    Module1 &m = m_ctx.shared;
    m.settings = Settings();
    m.settings.setInterval(readStoredInterval(m_ctx.store, m_ctx.locale));
    m.settings.activateChannel(0);
    m.settings.activateChannel(1);
    m_hasConnection = false;
    m.loadParameters(m_ctx.programFolder, m_ctx.parametersFallback, m_ctx.locale);
    programTimer(m_sampleTimer, m.settings.getInterval());
    for (qint16 index : {0, 1}) {
        m.channels[std::size_t(index)] = std::make_unique<channel>();
        m.channels[std::size_t(index)]->loadObject(index, m_ctx.store, m_ctx.locale);
    }
    showPreferences();
    openCard(false);
    recoverRecordings();
}

// What a crash, a kill or a closed window left unsaved is offered before anything else.
void frmMainScreen::recoverRecordings()
{
    JournalRecovery recovery(m_ctx, this);
    if (recovery.leftBehind().isEmpty())
        return;
    if (!isVisible())
        showMaximized();
    recovery.run();
}

bool frmMainScreen::openCard(bool announceConnection)
{
    const qint32 result = m_ctx.driver.OpenDevice(0);
    if (result == -1) {
        cardNotFound();
        return false;
    }
    if (result < 0 || result > 3)
        return false; // neither found nor missing: nothing changes
    m_hasConnection = true;
    setPanelText(0, cardConnected(result));
    if (announceConnection)
        m_ctx.prompter.show(this, notice(QStringLiteral("The connection has been established")));
    return true;
}

void frmMainScreen::cardNotFound()
{
    m_hasConnection = false;
    setPanelText(0, kCardNotFound);
    if (!isVisible())
        showMaximized();
    Message message = notice(kCardNotFoundText, QStringLiteral("Card Not Found"));
    message.detail = m_ctx.driver.problem();
    m_ctx.prompter.show(this, message);
}

void frmMainScreen::mnuConnect_Click()
{
    if (m_hasConnection) {
        m_ctx.prompter.show(
            this, notice(QStringLiteral("The connection has already been made. Disconnect the "
                                        "interface first."),
                         QStringLiteral("Card already connected")));
        return;
    }
    openCard(true);
}

void frmMainScreen::mnuDisconnect_Click()
{
    if (!m_hasConnection) {
        m_ctx.prompter.show(this, notice(QStringLiteral("The connection was already closed")));
        return;
    }
    m_ctx.driver.CloseDevice();
    m_hasConnection = false;
    setPanelText(0, QStringLiteral("Card disconnected"));
    m_ctx.prompter.show(this, notice(QStringLiteral("Interface card disconnected")));
}

void frmMainScreen::mnuExit_Click()
{
    const Message message = question(QStringLiteral("Are you sure you want to quit the "
                                                    "program?\r\nUnsaved data will be lost"),
                                     QStringLiteral("Quit Program"), MessageIcon::Question);
    if (m_ctx.prompter.show(this, message) != MessageAnswer::Yes)
        return;
    // The operator gave the unsaved data up: nothing is offered again at the next start.
    for (RecorderSlot *recorder : m_recorders) {
        if (recorder)
            recorder->discardJournal();
    }
    m_endProgram();
}

// The action has already inverted its own check mark when this runs.
void frmMainScreen::mnuSimulator_Click()
{
    if (m_mnuSimulator->isChecked()) {
        if (!m_simulator)
            m_simulator = new frmSimulator(m_mdi, m_ctx.shared, *m_mnuSimulator);
        m_simulator->showChild();
    } else if (m_simulator) {
        m_simulator->hideChild();
    }
}

void frmMainScreen::mnuChannelOptions_Click()
{
    const auto &channels = m_ctx.shared.channels;
    const bool recording = (channels[0] && channels[0]->getIsRecording()) ||
                           (channels[1] && channels[1]->getIsRecording());
    if (recording) {
        frmWarning warning;
        warning.exec();
        return;
    }
    showPreferences();
    programTimer(m_sampleTimer, m_ctx.shared.settings.getInterval());
}

void frmMainScreen::mnuValues_Click()
{
    showMeters();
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
    if (!m_preferences)
        m_preferences = new frmChannels(m_ctx, m_mdi);
    m_preferences->showChild();
}

void frmMainScreen::showMeters()
{
    if (!m_meters)
        m_meters = new frmMeters(m_ctx, m_mdi);
    m_meters->showChild();
}

void frmMainScreen::sampleTimer_Timer()
{
    Module1 &m = m_ctx.shared;
    if (m_hasConnection && !m_mnuSimulator->isChecked()) {
        for (int index = 0; index < 2; ++index) {
            channel *ch = m.channels[std::size_t(index)].get();
            if (!ch)
                continue;
            const qint16 reading = narrowReading(m_ctx.driver.ReadAnalogChannel(index + 1));
            if (ch->isHideVariationsIsEnabled()) {
                qint16 &held = m_lastValues[std::size_t(index)];
                held = holdSmallVariation(reading, held, m.stableTolerance);
                ch->setValue(held);
            } else {
                ch->setValue(reading);
            }
        }
    }

    for (std::size_t index = 0; index < 2; ++index) {
        const channel *ch = m.channels[index].get();
        setPanelText(index + 1, ch && m.settings.getChannelStatus(qint16(index))
                                    ? kChannelIs[index] + QString::number(ch->getValue())
                                    : kChannelOff[index]);
    }

    // A recorder's failure must not stop the other recorder or the sampling.
    for (std::size_t i = 0; i + 1 < m_recorders.size(); ++i) {
        if (!m_recorders[i])
            continue;
        try {
            m_recorders[i]->Timer1_Timer();
        } catch (...) {
        }
    }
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
