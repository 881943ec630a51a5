/*
 * Builds the preferences window and moves values between its controls, the shared settings and the
 * store. Form_Load copies the settings into the slider and check boxes, and edits there stay in
 * the controls until cmdApply_Click takes them over together. The Cfg buttons follow a separate
 * path: mnuConfig_Click runs the setup dialog, writes its result straight into the model's
 * channel, announces it and then saves it, so discarding the window later does not undo it. The
 * slider position is the one source for both the caption and the applied interval; the preset
 * buttons merely move it.
 */
#include "windows/frmChannels.h"

#include "core/IntervalSlider.h"
#include "model/Module1.h"
#include "model/NumberFormat.h"
#include "ui/ClassicFont.h"
#include "ui/Prompter.h"
#include "windows/frmChannelSetup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QSlider>

namespace {

const QString kChannelRecording =
    QStringLiteral("You cannot proceed. A channel is currently being recorded");
// The store is the only memory of a setting across starts, so a failed write is said.
const QString kChannelNotStored = QStringLiteral(
    "The settings of channel %1 could not be stored. They apply until Vantrel ends.");
const QString kIntervalNotStored =
    QStringLiteral("The sampling interval could not be stored. It applies until Vantrel ends.");

// The setup dialog shows the card's A/D full scale, which is 5 V whatever a channel stores.
constexpr double kShownADVoltage = 5;

QPushButton *button(QWidget *parent, const QString &caption, const QString &name, QRect where)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(where);
    // In a QDialog an auto-default button can be pressed by Enter while the focus is elsewhere.
    b->setAutoDefault(false);
    return b;
}

// Caption and left edge in twips. Index order is not screen order: index 5, "0.1", stands leftmost
// at 2100, and the edges follow 630 apart, which leaves 90 between buttons 540 wide.
struct Preset
{
    const char *caption;
    int left;
};

// By index; the captions alone decide what the buttons do.
const Preset kPresets[6] = {{"0.5", 2730}, {"5", 3990},  {"1", 3360},
                            {"10", 4620},  {"30", 5250}, {"0.1", 2100}};

} // namespace

frmChannels::frmChannels(Module1 &model, const Services &services, QMdiArea *area)
    : ChildWindow(area, QSize(twips(6345), twips(4725)), Buttons::CloseOnly), m_model(model),
      m_services(services)
{
    setObjectName(QStringLiteral("frmChannels"));
    setWindowTitle(QStringLiteral("Vantrel Main Preferences"));
    setFont(classicControlFont());

    auto *active = new QGroupBox(QStringLiteral("Select Active Channels"), this);
    active->setGeometry(twipsRect(105, 105, 6105, 1275));
    for (int i = 0; i < kChannelCount; ++i) {
        // Only two rows are laid out: any index above 0 lands on the second.
        const int top = i == 0 ? 315 : 735;
        auto *chk = new QCheckBox(QStringLiteral("Channel %1").arg(i + 1), active);
        chk->setObjectName(QStringLiteral("chkChannels%1").arg(i));
        chk->setGeometry(twipsRect(315, top, 1170, 330));
        m_chkChannels[std::size_t(i)] = chk;
        QPushButton *cfg =
            button(active, QStringLiteral("Cfg"), QStringLiteral("mnuConfig%1").arg(i),
                   twipsRect(1680, top, 645, 330));
        connect(cfg, &QPushButton::clicked, this, [this, i] { mnuConfig_Click(i); });
    }

    auto *interval = new QGroupBox(QStringLiteral("Sample Interval"), this);
    interval->setGeometry(twipsRect(105, 1470, 6105, 2640));
    m_slider = new QSlider(Qt::Horizontal, interval);
    m_slider->setObjectName(QStringLiteral("slider"));
    m_slider->setGeometry(twipsRect(210, 420, 5685, 435));
    // Must precede Form_Load's setValue, because a slider clamps its value to the range in force.
    m_slider->setRange(kSliderMinimum, kSliderMaximum);
    m_slider->setSingleStep(kSliderSmallStep);
    m_slider->setPageStep(kSliderLargeStep);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(kSliderLargeStep);
    connect(m_slider, &QSlider::valueChanged, this, [this] { updateIntervalLabel(); });

    m_lblInterval = new QLabel(interval);
    m_lblInterval->setObjectName(QStringLiteral("lblInterval"));
    m_lblInterval->setGeometry(twipsRect(315, 1155, 5475, 645));
    m_lblInterval->setFont(classicFont(13.5, true));

    for (int i = 0; i < 6; ++i) {
        const Preset &p = kPresets[i];
        QPushButton *b =
            button(interval, QLatin1String(p.caption), QStringLiteral("cmdSet%1").arg(i),
                   twipsRect(p.left, 1995, 540, 435));
        m_cmdSet[std::size_t(i)] = b;
        connect(b, &QPushButton::clicked, this, [this, i] { cmdSet_Click(i); });
    }

    QPushButton *close = button(this, QStringLiteral("&Close"), QStringLiteral("cmdApply"),
                                twipsRect(4725, 4200, 1485, 435));
    connect(close, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
}

frmChannels::~frmChannels() = default;

frmChannelSetup &frmChannels::channelSetup()
{
    // Parented to this window, which therefore deletes it. Values from an earlier run linger in it
    // until Activate fills it again.
    if (!m_setup)
        m_setup = new frmChannelSetup(m_model, m_services, this);
    return *m_setup;
}

void frmChannels::Form_Load()
{
    const Settings &settings = m_model.settings;
    m_slider->setValue(sliderPositionForInterval(settings.getInterval()));
    // Needed although valueChanged is connected: setValue emits nothing when the position stays
    // the same, and the caption would then remain empty on the first load.
    updateIntervalLabel();
    for (qint16 i = 0; i < kChannelCount; ++i)
        m_chkChannels[std::size_t(i)]->setChecked(settings.getChannelStatus(i));
}

void frmChannels::updateIntervalLabel()
{
    const QString text = intervalCaption(m_slider->value(), m_services.locale);
    m_lblInterval->setText(text);
    m_slider->setToolTip(text);
}

void frmChannels::cmdSet_Click(int index)
{
    m_slider->setValue(presetPosition(m_cmdSet[std::size_t(index)]->text()));
    updateIntervalLabel();
}

void frmChannels::mnuConfig_Click(int index)
{
    channel *ch = m_model.channels[std::size_t(index)].get();
    if (!ch)
        return;
    frmChannelSetup &setup = channelSetup();
    // The voltage goes in for display only; getADVoltage is not read back below.
    setup.Activate(ch->getResistance(), kShownADVoltage, ch->getUnit(), ch->getMinRange(),
                   ch->getMaxRange(), ch->isHideVariationsIsEnabled());
    if (setup.cancelSelected())
        return;
    // The dialog refuses a resistance that does not fit; this only guards the contract.
    const auto resistance = toInt16Even(setup.getResistance());
    // Leaves before the first setter, so a channel is never half updated.
    if (!resistance)
        return;
    ch->setUnit(setup.getUnit());
    ch->setResistance(*resistance);
    ch->setHideVariations(setup.isHideVariationsIsEnabled());
    ch->setMinRange(setup.getRangeStart());
    ch->setMaxRange(setup.getRangeStop());
    // Emitted once all five values are set and before the save, so listeners see a complete
    // channel and hear of the change even when storing fails.
    emit channelChanged(index);
    if (!ch->saveObject(qint16(index), *m_services.store, m_services.locale))
        m_services.prompter->show(this, notice(kChannelNotStored.arg(index + 1)));
}

void frmChannels::cmdApply_Click()
{
    // Checked before anything is written: a refusal leaves settings and store untouched and the
    // window open with the operator's edits.
    if (m_model.anyChannelRecording()) {
        m_services.prompter->show(this, notice(kChannelRecording));
        return;
    }
    Settings &settings = m_model.settings;
    const qint16 interval = intervalForSliderPosition(m_slider->value());
    settings.setInterval(interval);
    // A failed write is only reported. The interval is already in the settings, and the channel
    // choices are still taken over before the window closes.
    if (!writeStoredInterval(*m_services.store, interval))
        m_services.prompter->show(this, notice(kIntervalNotStored));
    for (qint16 i = 0; i < kChannelCount; ++i) {
        if (m_chkChannels[std::size_t(i)]->isChecked())
            settings.activateChannel(i);
        else
            settings.deActivateChannel(i);
    }
    closeChild();
}
