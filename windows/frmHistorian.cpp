#include "windows/frmHistorian.h"

#include "core/PublishingSetup.h"
#include "ui/ChildWindow.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/Prompter.h"
#include "ui/SetupForm.h"
#include "windows/HistorianControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace setupform;

namespace {

const QString kKeyring = QStringLiteral("The desktop's keyring keeps a remembered token, never a "
                                        "file. One not remembered is asked at each start.");
const QString kNoKeyring = QStringLiteral("The token cannot be remembered on this desktop: no "
                                          "keyring answers. It will be asked at each start.");
const QString kTokenV1 = QStringLiteral("Optional for 1.x: user:password.");
const QString kTokenV2 = QStringLiteral("The API token of the organisation.");

} // namespace

frmHistorian::frmHistorian(HistorianControl &control, const Services &services, QWidget *parent)
    : QDialog(parent, kDialogFlags), m_control(control), m_services(services)
{
    setObjectName(QStringLiteral("frmHistorian"));
    setWindowTitle(QStringLiteral("Historian"));
    setModal(true);
    setFont(classicControlFont());
    setFixedSize(twips(6600), twips(6450));

    m_chkEnabled = placed<QCheckBox>(this, "chkEnabled",
                                     QStringLiteral("&Write the samples to an InfluxDB historian"),
                                     twipsRect(225, 120, 6150, 255));

    m_fraDatabase = new QGroupBox(QStringLiteral("Database"), this);
    m_fraDatabase->setObjectName(QStringLiteral("fraDatabase"));
    m_fraDatabase->setGeometry(twipsRect(105, 480, 6390, 2340));
    m_inpUrl = box(m_fraDatabase, "inpUrl", twipsRect(1530, 285, 4710, 315));
    m_inpUrl->setPlaceholderText(QStringLiteral("http://host:8086"));
    caption(m_fraDatabase, QStringLiteral("&URL"), m_inpUrl, twipsRect(120, 330, 1350, 225));
    auto *version = new QLabel(QStringLiteral("Version"), m_fraDatabase);
    version->setObjectName(QStringLiteral("lblVersion"));
    version->setGeometry(twipsRect(120, 735, 1350, 225));
    m_optV1 = placed<QRadioButton>(m_fraDatabase, "optV1", QStringLiteral("InfluxDB &1.x"),
                                   twipsRect(1530, 720, 2000, 255));
    m_optV2 = placed<QRadioButton>(m_fraDatabase, "optV2", QStringLiteral("InfluxDB &2.x"),
                                   twipsRect(3600, 720, 2000, 255));
    auto *versions = new QButtonGroup(this);
    versions->addButton(m_optV1);
    versions->addButton(m_optV2);
    m_inpDatabase = box(m_fraDatabase, "inpDatabase", twipsRect(1530, 1095, 2550, 315));
    m_lblDatabase = caption(m_fraDatabase, QStringLiteral("&Database"), m_inpDatabase,
                            twipsRect(120, 1140, 1350, 225));
    m_inpOrg = box(m_fraDatabase, "inpOrg", twipsRect(1530, 1500, 2550, 315));
    m_lblOrg = caption(m_fraDatabase, QStringLiteral("O&rganisation"), m_inpOrg,
                       twipsRect(120, 1545, 1350, 225));
    m_inpBucket = box(m_fraDatabase, "inpBucket", twipsRect(1530, 1905, 2550, 315));
    m_lblBucket = caption(m_fraDatabase, QStringLiteral("&Bucket"), m_inpBucket,
                          twipsRect(120, 1950, 1350, 225));

    m_fraLogin = new QGroupBox(QStringLiteral("Login"), this);
    m_fraLogin->setObjectName(QStringLiteral("fraLogin"));
    m_fraLogin->setGeometry(twipsRect(105, 2925, 6390, 1860));
    m_inpToken = box(m_fraLogin, "inpToken", twipsRect(1530, 285, 4710, 315));
    m_inpToken->setEchoMode(QLineEdit::Password);
    caption(m_fraLogin, QStringLiteral("&Token"), m_inpToken, twipsRect(120, 330, 1350, 225));
    m_lblTokenForm = new QLabel(m_fraLogin);
    m_lblTokenForm->setObjectName(QStringLiteral("lblTokenForm"));
    m_lblTokenForm->setGeometry(twipsRect(1530, 660, 4710, 225));
    m_chkRemember =
        placed<QCheckBox>(m_fraLogin, "chkRemember", QStringLiteral("Re&member the token"),
                          twipsRect(1530, 975, 4200, 255));
    m_lblKeyring = new QLabel(m_fraLogin);
    m_lblKeyring->setObjectName(QStringLiteral("lblKeyring"));
    m_lblKeyring->setGeometry(twipsRect(120, 1320, 6150, 420));
    m_lblKeyring->setWordWrap(true);
    m_lblKeyring->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_inpMeasurement = box(this, "inpMeasurement", twipsRect(1635, 4890, 2550, 315));
    m_lblMeasurement = caption(this, QStringLiteral("M&easurement"), m_inpMeasurement,
                               twipsRect(225, 4935, 1350, 225));
    m_inpStation = box(this, "inpStation", twipsRect(1635, 5295, 2550, 315));
    m_lblStation =
        caption(this, QStringLiteral("&Station"), m_inpStation, twipsRect(225, 5340, 1350, 225));

    const FootButtons foot = footButtons(this, 5790, [this] { cmdOK_Click(); });
    m_cmdCancel = foot.cancel;
    m_cmdOK = foot.ok;
    connect(m_chkEnabled, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(m_optV2, &QRadioButton::toggled, this, [this] { updateControls(); });
}

frmHistorian::~frmHistorian() = default;

void frmHistorian::Activate()
{
    fill();
    exec();
}

void frmHistorian::fill()
{
    m_cancelSelected = false;
    // Asking the keyring may bring the remembered token into the setup.
    m_canRemember = m_control.canRemember();
    const bool remembered = m_canRemember && m_control.remembered();
    const HistorianSetup &setup = m_control.setup();
    m_chkEnabled->setChecked(setup.enabled);
    m_inpUrl->setText(setup.url);
    (setup.version == HistorianSetup::Version::V2 ? m_optV2 : m_optV1)->setChecked(true);
    m_inpDatabase->setText(setup.database);
    m_inpOrg->setText(setup.org);
    m_inpBucket->setText(setup.bucket);
    m_inpToken->setText(setup.token);
    m_inpMeasurement->setText(setup.measurement);
    // The same station in both of the plant's systems, unless told otherwise.
    QString station = setup.station;
    if (station.isEmpty() && m_services.store)
        station = readPublishingSetup(*m_services.store).station;
    m_inpStation->setText(station);
    m_chkRemember->setChecked(remembered);
    m_lblKeyring->setText(m_canRemember ? kKeyring : kNoKeyring);
    updateControls();
    fitWindowToText(*this);
    m_chkEnabled->setFocus();
}

HistorianSetup frmHistorian::shownSetup() const
{
    HistorianSetup setup;
    setup.enabled = m_chkEnabled->isChecked();
    setup.url = m_inpUrl->text().trimmed();
    setup.version =
        m_optV2->isChecked() ? HistorianSetup::Version::V2 : HistorianSetup::Version::V1;
    setup.database = m_inpDatabase->text().trimmed();
    setup.org = m_inpOrg->text().trimmed();
    setup.bucket = m_inpBucket->text().trimmed();
    // A token is taken as typed: blanks may belong to it.
    setup.token = m_inpToken->text();
    setup.measurement = m_inpMeasurement->text().trimmed();
    setup.station = m_inpStation->text().trimmed();
    return setup;
}

void frmHistorian::reject()
{
    m_cancelSelected = true;
    QDialog::reject();
}

// What can be entered follows the choices; the entries themselves are kept.
void frmHistorian::updateControls()
{
    const bool on = m_chkEnabled->isChecked();
    const bool v2 = m_optV2->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_fraDatabase, m_fraLogin, m_lblMeasurement,
                                          m_inpMeasurement, m_lblStation, m_inpStation})
        w->setEnabled(on);
    for (QWidget *w : std::initializer_list<QWidget *>{m_lblDatabase, m_inpDatabase})
        w->setEnabled(!v2);
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_lblOrg, m_inpOrg, m_lblBucket, m_inpBucket})
        w->setEnabled(v2);
    m_lblTokenForm->setText(v2 ? kTokenV2 : kTokenV1);
    m_chkRemember->setEnabled(m_canRemember);
}

void frmHistorian::cmdOK_Click()
{
    const HistorianControl::Outcome outcome =
        m_control.apply(shownSetup(), m_canRemember && m_chkRemember->isChecked());
    if (!outcome.message.isEmpty())
        m_services.prompter->show(this, notice(outcome.message));
    if (!outcome.applied)
        return;
    m_cancelSelected = false;
    accept();
}
