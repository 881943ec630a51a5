/*
 * Shows channel readings in two read-only boxes, fed by two independent paths. The timer path
 * pulls: each tick of logTimer_Timer reads the settings, the display choice and the channels, and
 * rewrites the texts that differ. The alarm path is pushed: a change in the monitor asks the frame
 * pacer for a turn, which leads through showAlarms and takeAlarms to the background colours.
 * Form_Load starts the timer and takes a first look at the alarms; Form_Unload stops the timer,
 * while the alarm connection made in the constructor stays in place.
 */
#include "windows/frmMeters.h"

#include "core/AlarmMonitor.h"
#include "core/MeterReading.h"
#include "core/TimerControl.h"
#include "model/Module1.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/FramePacer.h"
#include "ui/KeptBackdrop.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

// Stands in an active channel's meter from loading until the first tick writes a reading.
const QString kFirstReading = QStringLiteral("20 mA");
const QColor kMeterBackground(64, 64, 64);
const QColor kMeterText(255, 255, 0);
const QColor kAlarmBackground(200, 0, 0);
const QColor kAcknowledgedBackground(100, 0, 0);
// Screen refreshes between two looks at the alarms (about ten a second).
constexpr int kAlarmFrames = 6;

// The sampling interval, but no faster than the screen shows: at 10 ms the meters would
// change a hundred times a second for a screen that shows sixty.
int refreshInterval(int samplingMs)
{
    // The floor is six frames. With a frame of 16 ms, a sampling interval of 10 gives 96, while
    // 500 stays 500. Zero or less passes through unchanged, so that "no refresh" is not turned
    // into a running timer.
    return samplingMs > 0 ? std::max(samplingMs, 6 * FramePacer::frameMs()) : samplingMs;
}

} // namespace

// Model, services and alarms are kept by reference or pointer and not owned, so they must outlive
// the window.
frmMeters::frmMeters(const Module1 &model, const Services &services, QMdiArea *area,
                     const AlarmMonitor *alarms)
    : ChildWindow(area, QSize(twips(4500), twips(5040)), Buttons::MinimizeAndClose), m_model(model),
      m_services(services), m_alarms(alarms)
{
    setObjectName(QStringLiteral("frmMeters"));
    setWindowTitle(QStringLiteral("Real Time Meters"));
    setFont(classicControlFont());
    // The meters change at every tick: painting its own background (the frame's colour),
    // the window spares the frame and its caption a repaint each time.
    setAutoFillBackground(true);

    const QFont meterFont = classicFont(13.5, true);
    auto *meters = new QGroupBox(QStringLiteral("Meters"), this);
    meters->setGeometry(twipsRect(105, 105, 4320, 2220));
    for (int i = 0; i < kChannelCount; ++i) {
        const int top = i == 0 ? 630 : 1365;
        auto *name = new QLabel(QStringLiteral("CH%1").arg(i + 1), meters);
        name->setFont(meterFont);
        name->setGeometry(twipsRect(210, top + 105, 750, 330));

        auto *meter = new KeptBackdrop<QLineEdit>(meters);
        meter->setObjectName(QStringLiteral("meter%1").arg(i));
        meter->setGeometry(twipsRect(945, top, 3165, 540));
        meter->setReadOnly(true);
        meter->setFont(meterFont);
        QPalette colours = meter->palette();
        // The same colour showMeterAlarm uses for MeterAlarm::None, the state m_meterAlarm starts
        // with. The remembered state and the screen thus agree before any alarm is looked at.
        colours.setColor(QPalette::Base, kMeterBackground);
        colours.setColor(QPalette::Text, kMeterText);
        meter->setPalette(colours);
        m_meter[std::size_t(i)] = meter;
    }

    auto *options = new QGroupBox(QStringLiteral("Display Option"), this);
    options->setGeometry(twipsRect(105, 2415, 4320, 1905));
    m_displayGroup = new QButtonGroup(this);
    const struct
    {
        const char *caption;
        int top;
        int width;
    } choices[3] = {
        {"A/D value", 420, 1065}, {"mA signal", 735, 1065}, {"measuring Unit", 1050, 1485}};
    for (int i = 0; i < 3; ++i) {
        auto *option = new QRadioButton(QLatin1String(choices[i].caption), options);
        option->setObjectName(QStringLiteral("DisplayOptions%1").arg(i));
        option->setGeometry(twipsRect(420, choices[i].top, choices[i].width, 225));
        // The id is cast to MeterDisplay in logTimer_Timer, so the order of the choices has to
        // match that enumeration.
        m_displayGroup->addButton(option, i);
        m_displayOptions[std::size_t(i)] = option;
    }
    m_chkHideNegative = new QCheckBox(QStringLiteral("Hide negative values"), options);
    m_chkHideNegative->setObjectName(QStringLiteral("chkHideNegative"));
    m_chkHideNegative->setGeometry(twipsRect(420, 1470, 1905, 330));

    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setGeometry(twipsRect(2730, 4410, 1695, 540));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] { closeChild(); });

    m_logTimer.setObjectName(QStringLiteral("logTimer"));
    connect(&m_logTimer, &QTimer::timeout, this, [this] { logTimer_Timer(); });

    // Without a monitor no pacer exists, takeAlarms returns at once and the meters keep their
    // normal background.
    if (m_alarms) {
        m_alarmFrame = new FramePacer([this] { showAlarms(); }, this);
        m_alarmFrame->setEvery(kAlarmFrames);
        // Queued: the monitor may tell from the sampling thread, and is never held up here.
        connect(m_alarms, &AlarmMonitor::changed, m_alarmFrame, &FramePacer::request,
                Qt::QueuedConnection);
    }
}

frmMeters::~frmMeters() = default;

void frmMeters::Form_Load()
{
    // The display options are not remembered: every load returns to the current display with
    // negative values shown.
    m_displayOptions[std::size_t(MeterDisplay::Current)]->setChecked(true);
    m_chkHideNegative->setChecked(false);
    const Settings &settings = m_model.settings;
    for (qint16 i = 0; i < kChannelCount; ++i)
        m_meter[std::size_t(i)]->setText(settings.getChannelStatus(i) ? kFirstReading
                                                                      : kMeterDisabled);
    programTimer(m_logTimer, refreshInterval(settings.getInterval()));
    for (int i = 0; i < kChannelCount; ++i)
        showMeterAlarm(i, MeterAlarm::None);
    // Catches up with alarms that changed while the window was not loaded, since showAlarms drops
    // those notices.
    takeAlarms();
}

void frmMeters::Form_Unload()
{
    m_logTimer.stop();
}

void frmMeters::logTimer_Timer()
{
    const Settings &settings = m_model.settings;
    // Re-programming a running QTimer restarts its countdown; at an unchanged interval that
    // would only add this handler's run time to every period, so only a change is taken up.
    const int interval = refreshInterval(settings.getInterval());
    // Zero or less is handed on even when it equals the timer's own interval, because a QTimer
    // left running at 0 fires on every pass of the event loop.
    if (interval <= 0 || interval != m_logTimer.interval())
        programTimer(m_logTimer, interval);

    // checkedId is -1 while no button is checked. Form_Load checks one and the exclusive group
    // keeps one checked, so a tick after loading gets 0 to 2. A new choice shows at the next tick,
    // not at once.
    const auto display = MeterDisplay(m_displayGroup->checkedId());
    const bool hideOutOfRange = m_chkHideNegative->isChecked();
    for (qint16 i = 0; i < kChannelCount; ++i) {
        const channel *ch = m_model.channels[std::size_t(i)].get();
        QString text = kMeterDisabled;
        // Three outcomes: an inactive channel reads as disabled, an active one without a channel
        // object as having no value, and any other gets its formatted reading.
        if (settings.getChannelStatus(i))
            text = ch ? meterText(*ch, display, hideOutOfRange, m_services.locale) : kMeterNoValue;
        // Setting an unchanged text would still lay it out anew.
        QLineEdit &meter = *m_meter[std::size_t(i)];
        if (meter.text() != text) {
            meter.setText(text);
            fitToText(meter);
        }
    }
}

void frmMeters::showAlarms()
{
    // A queued notice or a paced turn can still arrive after the window was unloaded.
    if (isLoaded())
        takeAlarms();
}

void frmMeters::takeAlarms()
{
    if (!m_alarms)
        return;
    // Starting from None for each channel lets a meter return to its normal colour once its last
    // active alarm has ended.
    std::array<MeterAlarm, kChannelCount> states{};
    for (const Alarm &a : m_alarms->alarms()) {
        // The channel number becomes an array index below, so one outside the meters must be
        // skipped first.
        if (a.channel < 0 || a.channel >= kChannelCount || !a.isActive())
            continue;
        MeterAlarm &state = states[std::size_t(a.channel)];
        // The more urgent state wins whatever the order: an acknowledged alarm replaces only None,
        // so one acknowledged and one unacknowledged alarm on a channel give Unacknowledged either
        // way round.
        if (!a.acknowledged)
            state = MeterAlarm::Unacknowledged;
        else if (state == MeterAlarm::None)
            state = MeterAlarm::Acknowledged;
    }
    for (int i = 0; i < kChannelCount; ++i)
        showMeterAlarm(i, states[std::size_t(i)]);
}

// Only a change sets the palette: each setting repaints the meter and its backdrop.
void frmMeters::showMeterAlarm(int channel, MeterAlarm state)
{
    MeterAlarm &shown = m_meterAlarm[std::size_t(channel)];
    if (state == shown)
        return;
    shown = state;
    QLineEdit &meter = *m_meter[std::size_t(channel)];
    // Starting from the meter's present palette keeps the text colour set in the constructor; only
    // the background is replaced.
    QPalette colours = meter.palette();
    colours.setColor(QPalette::Base, state == MeterAlarm::Unacknowledged ? kAlarmBackground
                                     : state == MeterAlarm::Acknowledged ? kAcknowledgedBackground
                                                                         : kMeterBackground);
    meter.setPalette(colours);
}
