/*
 * Builds and runs the modal dialog for one channel's loop health and alarm levels. fill copies the
 * engine's setup for the channel into the widgets. Each change of profile, current or level tick
 * then runs updateControls, which enables the matching boxes and works out the readings text anew.
 * shownHealth turns the profile and current boxes into a LoopHealth, both for that preview and for
 * OK, so the two judge the entries alike. cmdOK_Click gathers the entries in a local setup and
 * hands it to the engine in one call, so a refused entry leaves the engine as it was.
 */
#include "windows/frmAlarmSetup.h"

#include "core/ChannelAlarmSetup.h"
#include "core/Engine.h"
#include "model/Module1.h"
#include "model/NumberFormat.h"
#include "ui/ChildWindow.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

namespace {

// The markers are filled with a name from kCurrentNames, as in "The saturated high current must be
// a number."
const QString kCurrentNoNumber = QStringLiteral("The %1 current must be a number.");
const QString kLevelNoNumber = QStringLiteral("Level %1: The %2 must be a number.");
const QString kLevelGap = QStringLiteral("Level %1 cannot be set without level %2.");
// Said in two cases: the list of runs is empty, or the model holds no channel object at the index.
const QString kNothingConverts =
    QStringLiteral("No A/D reading converts: the channel's resistance or voltage is 0.");

// In the order of the profile enumeration.
const QString kJoinedDash = QStringLiteral("\u2013\u2060");

// The position here is the number of the profile: the same index picks the radio button in fill
// and is cast back to LoopHealth::Profile in chosenProfile. Reordering these captions alone would
// make a button stand for another profile.
const char *const kProfiles[3] = {"Off", "NE43", "Custom"};
// failLow, satLow, satHigh, failHigh.
const char *const kCurrentNames[4] = {"failure low", "saturated low", "saturated high",
                                      "failure high"};
// Captions, names, object names and the m_inpCurrent array share one order, which is also the
// argument order of LoopHealth::custom. They must change together.
const char *const kCurrentCaptions[4] = {"Failure low", "Saturated low", "Saturated high",
                                         "Failure high"};

// The parent widget owns the label, so the pointer needs no delete and can be dropped where the
// text stays fixed.
QLabel *label(QWidget *parent, const QString &text, QRect where)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(where);
    return l;
}

QLineEdit *box(QWidget *parent, const QString &name, QRect where)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(where);
    return e;
}

} // namespace

// Joins the runs in the order given, without sorting or merging them. Runs 0 to 41 and 42 to 42
// give "A/D 0–41: " with the first class name, then ", 42: " with the second: a run of a single
// reading is written as one number.
QString readingRunsText(const QList<ReadingRun> &runs)
{
    if (runs.isEmpty())
        return kNothingConverts;
    QStringList parts;
    for (const ReadingRun &run : runs) {
        QString readings = QString::number(run.first);
        // A line may break after an en dash: a word joiner keeps the run's numbers together.
        if (run.last != run.first)
            readings += kJoinedDash + QString::number(run.last);
        parts << readings + QStringLiteral(": ") + loopClassName(run.loopClass).toLower();
    }
    return QStringLiteral("A/D ") + parts.join(QStringLiteral(", "));
}

// The dialog keeps references to the engine and the services, so both must outlive it. Nothing
// here checks a button or sets a text in the current boxes, so no signal reaches updateControls
// while m_lblReadings is still null; the first values come from fill.
frmAlarmSetup::frmAlarmSetup(Engine &engine, const Services &services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_engine(engine), m_services(services)
{
    setObjectName(QStringLiteral("frmAlarmSetup"));
    setWindowTitle(QStringLiteral("Alarm Setup"));
    setModal(true);
    setFont(classicControlFont());
    setFixedSize(twips(7800), twips(5460));

    auto *health = new QGroupBox(QStringLiteral("Loop health"), this);
    health->setObjectName(QStringLiteral("fraHealth"));
    health->setGeometry(twipsRect(105, 105, 7590, 1530));
    const int profileLefts[3] = {210, 1200, 2340};
    const int profileWidths[3] = {900, 1050, 1200};
    for (int i = 0; i < 3; ++i) {
        // Radio buttons under one parent exclude each other, so the group box is what makes the
        // three a single choice.
        auto *option = new QRadioButton(QLatin1String(kProfiles[i]), health);
        option->setObjectName(QStringLiteral("optProfile%1").arg(i));
        option->setGeometry(twipsRect(profileLefts[i], 315, profileWidths[i], 255));
        m_optProfile[std::size_t(i)] = option;
        // A change of profile toggles two buttons, the one left and the one chosen, so
        // updateControls runs twice. That does no harm, as it works from the state of the widgets
        // alone.
        connect(option, &QRadioButton::toggled, this, [this] { updateControls(); });
    }
    const char *const currentBoxes[4] = {"inpFailLow", "inpSatLow", "inpSatHigh", "inpFailHigh"};
    for (int i = 0; i < 4; ++i) {
        // The columns start at 210, 2040, 3870 and 5700. The last box is 1500 wide and ends at
        // 7200, just before the mA label at 7260.
        const int left = 210 + i * 1830;
        label(health, QLatin1String(kCurrentCaptions[i]), twipsRect(left, 735, 1650, 225));
        QLineEdit *current =
            box(health, QLatin1String(currentBoxes[i]), twipsRect(left, 990, 1500, 330));
        m_inpCurrent[std::size_t(i)] = current;
        connect(current, &QLineEdit::textChanged, this, [this] { updateControls(); });
    }
    label(health, QStringLiteral("mA"), twipsRect(7260, 1050, 270, 225));

    // The title carries the channel's resistance and voltage, so it is left to fill.
    m_fraReadings = new QGroupBox(this);
    m_fraReadings->setObjectName(QStringLiteral("fraReadings"));
    m_fraReadings->setGeometry(twipsRect(105, 1740, 7590, 990));
    m_lblReadings = label(m_fraReadings, QString(), twipsRect(210, 300, 7170, 600));
    m_lblReadings->setObjectName(QStringLiteral("lblReadings"));
    m_lblReadings->setWordWrap(true);
    m_lblReadings->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_fraLevels = new QGroupBox(this);
    QGroupBox *levels = m_fraLevels;
    levels->setObjectName(QStringLiteral("fraLevels"));
    levels->setGeometry(twipsRect(105, 2835, 7590, 1860));
    label(levels, QStringLiteral("Direction"), twipsRect(1500, 300, 1290, 225));
    label(levels, QStringLiteral("Value"), twipsRect(2880, 300, 1350, 225));
    label(levels, QStringLiteral("Hysteresis"), twipsRect(4320, 300, 1350, 225));
    label(levels, QStringLiteral("Delay (s)"), twipsRect(5760, 300, 900, 225));
    label(levels, QStringLiteral("Latching"), twipsRect(6750, 300, 750, 225));
    for (int i = 0; i < kLevels; ++i) {
        // Rows start at 570, 990 and 1410; the third ends at 1740, inside the group's height of
        // 1860. A larger kLevels would need a taller group and dialog.
        const int top = 570 + 420 * i;
        // Object names and captions count levels from 1, while m_levels counts from 0.
        const QString n = QString::number(i + 1);
        LevelRow &row = m_levels[std::size_t(i)];
        row.enabled = new QCheckBox(QStringLiteral("Level ") + n, levels);
        row.enabled->setObjectName(QStringLiteral("chkLevel") + n);
        row.enabled->setGeometry(twipsRect(210, top, 1200, 330));
        row.direction = new QComboBox(levels);
        row.direction->setObjectName(QStringLiteral("cboDirection") + n);
        row.direction->setGeometry(twipsRect(1500, top, 1290, 330));
        // By index as AlarmLevel::Direction.
        row.direction->addItems({QStringLiteral("Rising"), QStringLiteral("Falling")});
        row.value = box(levels, QStringLiteral("inpValue") + n, twipsRect(2880, top, 1350, 330));
        row.hysteresis =
            box(levels, QStringLiteral("inpHysteresis") + n, twipsRect(4320, top, 1350, 330));
        row.delay = box(levels, QStringLiteral("inpDelay") + n, twipsRect(5760, top, 900, 330));
        row.latching = new QCheckBox(levels);
        row.latching->setObjectName(QStringLiteral("chkLatching") + n);
        row.latching->setGeometry(twipsRect(6990, top, 300, 330));
        // The other entries of a row need no such connection: they affect neither what is enabled
        // nor the readings, and are read when OK is pressed.
        connect(row.enabled, &QCheckBox::toggled, this, [this] { updateControls(); });
    }

    m_cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setGeometry(twipsRect(4335, 4815, 1485, 540));
    m_cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(twipsRect(6210, 4815, 1485, 540));
    // As in the channel setup: the operator leaves the dialog by choice only, never by Enter.
    for (QPushButton *b : {m_cmdCancel, m_cmdOK}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line
        // edit would then press one of them.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    // Goes through the overridden reject, as Escape and the close box do in QDialog, so each of
    // these ways out sets m_cancelSelected.
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

frmAlarmSetup::~frmAlarmSetup() = default;

// Blocks in exec until the dialog is accepted or rejected. The widgets are filled before it is
// shown, so a reopened dialog does not show the entries of its last use.
void frmAlarmSetup::Activate(int index)
{
    fill(index);
    exec();
}

// Index counts from 0 and must lie within the model's channels, as it is used unchecked. Entries
// left from an earlier use are overwritten, including those of rows that are now off.
void frmAlarmSetup::fill(int index)
{
    // Set before any widget changes: the setters below raise signals that run updateControls,
    // which looks up the channel by this member.
    m_channel = index;
    m_cancelSelected = false;
    const QLocale &locale = m_services.locale;
    const ChannelAlarmSetup &setup = m_engine.alarmSetup(index);
    // The slot may hold no channel. The unit is then empty, and resistance and voltage are shown
    // as 0.
    const channel *ch = m_engine.model().channels[std::size_t(index)].get();
    const QString unit = ch ? ch->getUnit() : QString();

    setWindowTitle(QStringLiteral("Alarm Setup - Channel ") + QString::number(index + 1));
    m_fraReadings->setTitle(QStringLiteral("A/D readings at %1 ohm and %2 V")
                                .arg(formatGeneral(ch ? ch->getResistance() : 0, locale),
                                     formatGeneral(ch ? ch->getMaxVoltage() : 0, locale)));
    const LoopHealth &health = setup.health;
    // Unchecks the button of the previous profile by itself, as the group is exclusive.
    m_optProfile[std::size_t(health.profile())]->setChecked(true);
    const double currents[4] = {health.failureLow(), health.saturatedLow(), health.saturatedHigh(),
                                health.failureHigh()};
    for (int i = 0; i < 4; ++i)
        m_inpCurrent[std::size_t(i)]->setText(formatGeneral(currents[i], locale));

    // Without a unit the title is plain "Levels", so that it does not end in a dangling "in".
    m_fraLevels->setTitle(unit.isEmpty() ? QStringLiteral("Levels")
                                         : QStringLiteral("Levels in ") + unit);
    for (int i = 0; i < kLevels; ++i) {
        LevelRow &row = m_levels[std::size_t(i)];
        // The list holds the set levels without gaps, so the row number alone tells whether a
        // level exists. With two levels stored, rows 0 and 1 are on and row 2 is off.
        const bool set = i < setup.levels.size();
        const AlarmLevel level = set ? setup.levels[i] : AlarmLevel();
        row.enabled->setChecked(set);
        row.direction->setCurrentIndex(int(level.direction));
        // An unset row shows the hysteresis and delay of a default AlarmLevel, but its value stays
        // empty, so no default number stands there as if it had been chosen.
        row.value->setText(set ? formatGeneral(level.value, locale) : QString());
        row.hysteresis->setText(formatGeneral(level.hysteresis, locale));
        row.delay->setText(formatGeneral(level.delay, locale));
        row.latching->setChecked(level.latching);
    }
    // Needed although the setters above raise signals: Qt raises none when a state or text stays
    // the same. Reopening for another channel with equal entries would otherwise leave the
    // readings of the former one.
    updateControls();
    // Comes after the texts and titles are in place, as they are what the window is fitted to.
    fitWindowToText(*this);
    m_optProfile[std::size_t(health.profile())]->setFocus();
}

// Records the cancel before the base class ends the modal run, so the flag is already set when
// Activate returns.
void frmAlarmSetup::reject()
{
    m_cancelSelected = true;
    QDialog::reject();
}

// Falls back to Off when no button is checked, which is the state before the first fill.
LoopHealth::Profile frmAlarmSetup::chosenProfile() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_optProfile[std::size_t(i)]->isChecked())
            return LoopHealth::Profile(i);
    }
    return LoopHealth::Profile::Off;
}

// Off and Ne43 do not look at the current boxes, so unreadable text left in them does no harm. For
// Custom the boxes are read in order and the first without a number ends the check.
std::optional<LoopHealth> frmAlarmSetup::shownHealth(QString &problem, QLineEdit **wrong) const
{
    switch (chosenProfile()) {
    case LoopHealth::Profile::Off:
        return LoopHealth();
    case LoopHealth::Profile::Ne43:
        return LoopHealth::ne43();
    case LoopHealth::Profile::Custom:
        break;
    }
    double currents[4];
    for (int i = 0; i < 4; ++i) {
        QLineEdit *box = m_inpCurrent[std::size_t(i)];
        const auto number = parseLocaleNumber(box->text(), m_services.locale);
        // Both the message and the box are reported, so the caller can put the cursor where the
        // entry must be mended. The preview in updateControls passes no wrong and takes the
        // message alone.
        if (!number) {
            problem = kCurrentNoNumber.arg(QLatin1String(kCurrentNames[i]));
            if (wrong)
                *wrong = box;
            return std::nullopt;
        }
        currents[i] = *number;
    }
    // Four readable numbers may still not make a profile together. In that case wrong stays
    // untouched, as no single box is at fault.
    auto health = LoopHealth::custom(currents[0], currents[1], currents[2], currents[3]);
    if (!health)
        problem = LoopHealth::customProblem(currents[0], currents[1], currents[2], currents[3]);
    return health;
}

// What can be entered follows the choices; the readings follow the profile as it is typed.
void frmAlarmSetup::updateControls()
{
    // The boxes are disabled but not cleared for the other profiles, so typed currents are still
    // there when Custom is chosen again.
    const bool custom = chosenProfile() == LoopHealth::Profile::Custom;
    for (QLineEdit *box : m_inpCurrent)
        box->setEnabled(custom);
    for (const LevelRow &row : m_levels) {
        const bool on = row.enabled->isChecked();
        for (QWidget *w : std::initializer_list<QWidget *>{row.direction, row.value, row.hysteresis,
                                                           row.delay, row.latching})
            w->setEnabled(on);
    }
    QString problem;
    const auto health = shownHealth(problem);
    // While a custom current is half typed, the problem takes the place of the readings. This is
    // no notice, so typing is not interrupted.
    if (!health) {
        m_lblReadings->setText(problem);
        return;
    }
    // Resistance and voltage are asked from the model each time; the dialog keeps no copy of them.
    const channel *ch = m_engine.model().channels[std::size_t(m_channel)].get();
    m_lblReadings->setText(
        ch ? readingRunsText(health->readingRuns(qint16(ch->getResistance()), ch->getMaxVoltage()))
           : kNothingConverts);
}

// The focus is set after the prompter returns, and the text is selected so that typing replaces
// it. Without a box the focus is left alone, as for a gap between levels.
void frmAlarmSetup::refuse(const QString &text, QLineEdit *box)
{
    m_services.prompter->show(this, notice(text));
    if (box) {
        box->setFocus();
        box->selectAll();
    }
}

void frmAlarmSetup::cmdOK_Click()
{
    QString problem;
    QLineEdit *wrong = nullptr;
    const auto health = shownHealth(problem, &wrong);
    if (!health) {
        // With no single wrong box, when the four currents do not fit together, the cursor goes to
        // the first of them.
        refuse(problem, wrong ? wrong : m_inpCurrent[0]);
        return;
    }
    // Filled step by step and given to the engine only at the end, so each return before that
    // leaves the running setup unchanged.
    ChannelAlarmSetup setup;
    setup.health = *health;
    const QLocale &locale = m_services.locale;
    for (int i = 0; i < kLevels; ++i) {
        const LevelRow &row = m_levels[std::size_t(i)];
        if (!row.enabled->isChecked())
            continue;
        // A level's number is its place in the list, so the list has no gaps.
        if (setup.levels.size() != i) {
            // With levels 1 and 3 ticked, the third row has i = 2 while the list holds one level,
            // which gives "Level 3 cannot be set without level 2."
            refuse(kLevelGap.arg(i + 1).arg(setup.levels.size() + 1));
            return;
        }
        AlarmLevel level;
        level.direction = AlarmLevel::Direction(row.direction->currentIndex());
        level.latching = row.latching->isChecked();
        // The pointers lead into the local level, so one loop can parse the three boxes and name
        // the failing one. The level is appended after that loop, as the list takes a copy.
        const struct
        {
            QLineEdit *box;
            const char *name;
            double *into;
        } numbers[] = {{row.value, "value", &level.value},
                       {row.hysteresis, "hysteresis", &level.hysteresis},
                       {row.delay, "delay", &level.delay}};
        for (const auto &n : numbers) {
            const auto number = parseLocaleNumber(n.box->text(), locale);
            if (!number) {
                refuse(kLevelNoNumber.arg(i + 1).arg(QLatin1String(n.name)), n.box);
                return;
            }
            *n.into = *number;
        }
        setup.levels.append(level);
    }

    // An answer that is not empty can mean a refusal or a setup that applies but was not stored.
    // Comparing what the engine now holds with what was asked tells the two apart.
    if (const QString answer = m_engine.setAlarmSetup(m_channel, setup); !answer.isEmpty()) {
        m_services.prompter->show(this, notice(answer));
        // Refused, nothing changed and the entries can be mended; else it applies unstored.
        if (!(m_engine.alarmSetup(m_channel) == setup))
            return;
    }
    m_cancelSelected = false;
    accept();
}
