/*
 * Runs the modal dialog for one channel's resistance, unit and range. The caller passes the
 * present values to Activate, which has fill write them into the boxes as text; after the run the
 * getters parse that text again in the same locale. The dialog stores nothing in the model itself.
 * Because the getters read the boxes as they stand, they also return entries the operator has
 * cancelled, so m_cancelSelected has to decide whether the values count.
 */
#include "windows/frmChannelSetup.h"

#include "core/SetupEntry.h"
#include "model/Module1.h"
#include "model/NumberFormat.h"
#include "ui/ChildWindow.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/Prompter.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Put together once, with the limits already filled in, so it can be shown as it is.
const QString kRefusedResistance =
    QStringLiteral("The input resistance must be a number of ohms from %1 to %2.")
        .arg(kMinimumResistance)
        .arg(kMaximumResistance);

QLabel *label(QWidget *parent, const QString &text, QRect where)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(where);
    return l;
}

QLineEdit *box(QWidget *parent, const char *name, QRect where)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(where);
    return e;
}

// For values the dialog shows but the operator may not change. Disabled also keeps the box out of
// the tab order, while setText in fill still works.
QLineEdit *shownOnlyBox(QWidget *parent, const char *name, QRect where)
{
    QLineEdit *e = box(parent, name, where);
    e->setReadOnly(true);
    e->setEnabled(false);
    return e;
}

} // namespace

// Model and services are held by reference and must outlive the dialog. The model is read for the
// tolerance in the check box caption and not changed.
frmChannelSetup::frmChannelSetup(const Module1 &model, const Services &services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_model(model), m_services(services)
{
    setObjectName(QStringLiteral("frmChannelSetup"));
    setWindowTitle(QStringLiteral("Channel Setup"));
    setModal(true);
    setFont(classicControlFont());
    setFixedSize(twips(4725), twips(4605));

    auto *entries = new QGroupBox(this);
    entries->setGeometry(twipsRect(105, 0, 4530, 3060));
    label(entries, QStringLiteral("Input resistance:"), twipsRect(210, 525, 1590, 225));
    m_inpResistance = box(entries, "inpResistance", twipsRect(2100, 420, 1485, 330));
    label(entries, QStringLiteral("Ohm"), twipsRect(3780, 525, 540, 225));
    label(entries, QStringLiteral("A/D Max Voltage:"), twipsRect(210, 1050, 1590, 225));
    m_inpADValue = shownOnlyBox(entries, "inpADValue", twipsRect(2100, 945, 1485, 330));
    label(entries, QStringLiteral("Volts"), twipsRect(3780, 1050, 540, 225));
    label(entries, QStringLiteral("Measuring Unit"), twipsRect(210, 1575, 1590, 225));
    m_inpUnit = box(entries, "inpUnit", twipsRect(2100, 1470, 1485, 330));
    label(entries, QStringLiteral("Range starts from"), twipsRect(210, 2100, 1590, 225));
    m_inpStartRange = shownOnlyBox(entries, "inpStartRange", twipsRect(2100, 1995, 1485, 330));
    // The marks stand until fill puts the unit in their place; the same goes for the label of the
    // range end.
    m_lblStart = label(entries, QStringLiteral("####"), twipsRect(3780, 2100, 540, 225));
    m_lblStart->setObjectName(QStringLiteral("lblStart"));
    label(entries, QStringLiteral("Range stops at"), twipsRect(210, 2625, 1590, 225));
    m_inpStopRange = box(entries, "inpStopRange", twipsRect(2100, 2520, 1485, 330));
    m_lblStop = label(entries, QStringLiteral("####"), twipsRect(3780, 2625, 540, 225));
    m_lblStop->setObjectName(QStringLiteral("lblStop"));

    auto *filter = new QGroupBox(this);
    filter->setGeometry(twipsRect(105, 3150, 4530, 750));
    // Gets its caption in fill, as the text contains the model's tolerance at that time.
    m_chkHideVariations = new QCheckBox(filter);
    m_chkHideVariations->setObjectName(QStringLiteral("chkHideVariations"));
    // Wider than the classic 2640 twips, which cut off the end of the caption.
    m_chkHideVariations->setGeometry(twipsRect(210, 315, 4200, 225));

    m_cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setGeometry(twipsRect(1575, 3990, 1485, 540));
    m_cmdApply = new QPushButton(QStringLiteral("&Apply"), this);
    m_cmdApply->setObjectName(QStringLiteral("cmdApply"));
    m_cmdApply->setGeometry(twipsRect(3150, 3990, 1485, 540));
    // Neither button is pressed by Enter: the operator leaves the dialog by choice only.
    for (QPushButton *b : {m_cmdCancel, m_cmdApply}) {
        // In a QDialog push buttons are auto-default from the start, so this has to be switched
        // off for each.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    connect(m_inpUnit, &QLineEdit::textChanged, this, [this] { inpUnit_Change(); });
    // The signal comes only when the state changes, and it comes before Apply is pressed, so the
    // member follows the box even if the dialog is then cancelled.
    connect(m_chkHideVariations, &QCheckBox::toggled, this,
            [this](bool checked) { m_hideVariations = checked; });
    connect(m_cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

frmChannelSetup::~frmChannelSetup() = default;

// Returns once the dialog is left. The outcome is not returned but is in m_cancelSelected and the
// boxes.
void frmChannelSetup::Activate(double resistance, double ADVoltage, const QString &UNIT,
                               double rangeStart, double rangeStop, bool hideVariations)
{
    fill(resistance, ADVoltage, UNIT, rangeStart, rangeStop, hideVariations);
    exec();
}

void frmChannelSetup::fill(double resistance, double ADVoltage, const QString &UNIT,
                           double rangeStart, double rangeStop, bool hideVariations)
{
    // Written on each fill, so a changed tolerance is seen: a value of 2 gives "hide small
    // variations (max 2/255)".
    m_chkHideVariations->setText(QStringLiteral("hide small variations (max ") +
                                 QString::number(m_model.stableTolerance) +
                                 QStringLiteral("/255)"));
    m_cancelSelected = false;
    const QLocale &locale = m_services.locale;
    m_inpResistance->setText(formatGeneral(resistance, locale));
    m_inpADValue->setText(formatGeneral(ADVoltage, locale));
    m_inpUnit->setText(UNIT);
    m_inpStartRange->setText(formatGeneral(rangeStart, locale));
    m_inpStopRange->setText(formatGeneral(rangeStop, locale));
    m_chkHideVariations->setChecked(hideVariations);
    // Set here as well as by the change signal of the unit box: an empty unit on the first fill
    // changes no text, so no signal comes and the "####" would stay.
    m_lblStart->setText(m_inpUnit->text());
    m_lblStop->setText(m_inpUnit->text());
    // Last of the layout steps, since the unit and the caption set above affect the room needed.
    fitWindowToText(*this);
    m_inpResistance->setFocus();
}

// Parses the text at each call, so cmdApply_Click checks what is typed now and not what fill was
// given. The locale must be the one fill wrote the numbers with.
double frmChannelSetup::getResistance() const
{
    return setupNumber(m_inpResistance->text(), m_services.locale);
}

// The box cannot be edited, yet the number comes back from its text, so it has the digits
// formatGeneral wrote and not necessarily the full precision passed to fill.
double frmChannelSetup::getADVoltage() const
{
    return setupNumber(m_inpADValue->text(), m_services.locale);
}

double frmChannelSetup::getRangeStart() const
{
    return setupNumber(m_inpStartRange->text(), m_services.locale);
}

double frmChannelSetup::getRangeStop() const
{
    return setupNumber(m_inpStopRange->text(), m_services.locale);
}

QString frmChannelSetup::getUnit() const
{
    return m_inpUnit->text();
}

// Cancel, Escape and the close box all end here, so the flag is set for each before the modal run
// ends.
void frmChannelSetup::reject()
{
    m_cancelSelected = true;
    QDialog::reject();
}

// Of the entries, the resistance alone is checked; the unit and the end of the range are taken as
// typed. On refusal the dialog stays open with the entry selected, ready to be typed over.
void frmChannelSetup::cmdApply_Click()
{
    // A resistance of 0 would divide by zero, one beyond 16 bits cannot be held: refuse
    // both here, while the operator can still correct the entry.
    if (!acceptedResistance(getResistance())) {
        m_services.prompter->show(this, notice(kRefusedResistance));
        m_inpResistance->setFocus();
        m_inpResistance->selectAll();
        return;
    }
    m_cancelSelected = false;
    accept();
}

// Keeps the labels behind both range boxes equal to the unit while it is typed.
void frmChannelSetup::inpUnit_Change()
{
    m_lblStart->setText(m_inpUnit->text());
    m_lblStop->setText(m_inpUnit->text());
}
