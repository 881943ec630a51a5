#include "windows/frmPublishing.h"

#include "ui/ChildWindow.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/Prompter.h"
#include "ui/SetupForm.h"
#include "windows/PublishingControl.h"
#include "windows/SparkplugControl.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace setupform;

namespace {

const QString kKeyring = QStringLiteral("The desktop's keyring keeps a remembered password, never "
                                        "a file. One not remembered is asked at each start.");
const QString kNoKeyring = QStringLiteral("The password cannot be remembered on this desktop: no "
                                          "keyring answers. It will be asked at each start.");
const QString kFileFilter =
    QStringLiteral("Certificates and keys (*.pem *.crt *.cer *.key);;All files (*)");
const QString kPlainPort = QStringLiteral("1883");
const QString kTlsPort = QStringLiteral("8883");

} // namespace

frmPublishing::frmPublishing(PublishingControl &control, const Services &services, QWidget *parent,
                             SparkplugControl *sparkplug)
    : QDialog(parent, kDialogFlags), m_control(control), m_sparkplug(sparkplug),
      m_services(services)
{
    setObjectName(QStringLiteral("frmPublishing"));
    setWindowTitle(QStringLiteral("Publishing"));
    setModal(true);
    setFont(classicControlFont());
    setFixedSize(twips(6600), twips(6960));

    m_chkEnabled = placed<QCheckBox>(this, "chkEnabled",
                                     QStringLiteral("&Publish the samples to an MQTT broker"),
                                     twipsRect(225, 120, 6150, 255));

    m_fraBroker = new QGroupBox(QStringLiteral("Broker"), this);
    m_fraBroker->setObjectName(QStringLiteral("fraBroker"));
    m_fraBroker->setGeometry(twipsRect(105, 480, 6390, 1170));
    m_inpHost = box(m_fraBroker, "inpHost", twipsRect(1530, 285, 2550, 315));
    caption(m_fraBroker, QStringLiteral("&Host"), m_inpHost, twipsRect(120, 330, 1350, 225));
    m_inpPort = box(m_fraBroker, "inpPort", twipsRect(4860, 285, 1380, 315));
    caption(m_fraBroker, QStringLiteral("Po&rt"), m_inpPort, twipsRect(4200, 330, 600, 225));
    m_chkTls = placed<QCheckBox>(m_fraBroker, "chkTls", QStringLiteral("Encrypt with &TLS"),
                                 twipsRect(1530, 735, 3000, 255));

    m_fraTls = new QGroupBox(QStringLiteral("TLS files"), this);
    m_fraTls->setObjectName(QStringLiteral("fraTls"));
    m_fraTls->setGeometry(twipsRect(105, 1755, 6390, 1500));
    struct FileRow
    {
        QLineEdit **box;
        const char *name;
        const char *browse;
        QString caption;
    };
    const FileRow files[] = {
        {&m_inpCaFile, "inpCaFile", "cmdCaFile", QStringLiteral("C&A file")},
        {&m_inpCertFile, "inpCertFile", "cmdCertFile", QStringLiteral("Client cert&ificate")},
        {&m_inpKeyFile, "inpKeyFile", "cmdKeyFile", QStringLiteral("Client &key")},
    };
    for (int i = 0; i < 3; ++i) {
        const int top = 285 + 405 * i;
        QLineEdit *file = box(m_fraTls, files[i].name, twipsRect(1530, top, 4200, 315));
        *files[i].box = file;
        caption(m_fraTls, files[i].caption, file, twipsRect(120, top + 45, 1350, 225));
        auto *pick = new QPushButton(QStringLiteral("..."), m_fraTls);
        pick->setObjectName(QLatin1String(files[i].browse));
        pick->setGeometry(twipsRect(5790, top, 450, 315));
        pick->setAutoDefault(false);
        connect(pick, &QPushButton::clicked, this, [this, file] { browse(file); });
    }

    m_fraLogin = new QGroupBox(QStringLiteral("Login"), this);
    m_fraLogin->setObjectName(QStringLiteral("fraLogin"));
    m_fraLogin->setGeometry(twipsRect(105, 3360, 6390, 1900));
    m_inpUser = box(m_fraLogin, "inpUser", twipsRect(1530, 285, 2550, 315));
    caption(m_fraLogin, QStringLiteral("&User"), m_inpUser, twipsRect(120, 330, 1350, 225));
    m_inpPassword = box(m_fraLogin, "inpPassword", twipsRect(1530, 690, 2550, 315));
    m_inpPassword->setEchoMode(QLineEdit::Password);
    caption(m_fraLogin, QStringLiteral("Pass&word"), m_inpPassword, twipsRect(120, 735, 1350, 225));
    m_chkRemember =
        placed<QCheckBox>(m_fraLogin, "chkRemember", QStringLiteral("Re&member the password"),
                          twipsRect(1530, 1095, 4200, 255));
    m_lblKeyring = new QLabel(m_fraLogin);
    m_lblKeyring->setObjectName(QStringLiteral("lblKeyring"));
    m_lblKeyring->setGeometry(twipsRect(120, 1395, 6150, 420));
    m_lblKeyring->setWordWrap(true);
    m_lblKeyring->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_inpStation = box(this, "inpStation", twipsRect(1635, 5370, 2550, 315));
    m_lblStation =
        caption(this, QStringLiteral("&Station"), m_inpStation, twipsRect(225, 5415, 1350, 225));
    // 0 or empty: one message per sample, as without a window.
    m_inpBatchMs = box(this, "inpBatchMs", twipsRect(5400, 5370, 1095, 315));
    m_lblBatchMs =
        caption(this, QStringLiteral("&Batch ms"), m_inpBatchMs, twipsRect(4320, 5415, 1020, 225));
    // The edge node on the same broker, the station its node id.
    m_chkSparkplug = placed<QCheckBox>(this, "chkSparkplug", QStringLiteral("Sparkp&lug B"),
                                       twipsRect(225, 5835, 1500, 255));
    m_inpSparkplugGroup = box(this, "inpSparkplugGroup", twipsRect(2460, 5790, 1725, 315));
    m_lblSparkplugGroup = caption(this, QStringLiteral("&Group"), m_inpSparkplugGroup,
                                  twipsRect(1830, 5835, 570, 225));
    // Empty: no primary host is waited for.
    m_inpSparkplugHost = box(this, "inpSparkplugHost", twipsRect(5400, 5790, 1095, 315));
    m_lblSparkplugHost = caption(this, QStringLiteral("Primar&y host"), m_inpSparkplugHost,
                                 twipsRect(4320, 5835, 1020, 225));
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_chkSparkplug, m_lblSparkplugGroup, m_inpSparkplugGroup,
                                          m_lblSparkplugHost, m_inpSparkplugHost})
        w->setVisible(m_sparkplug != nullptr);

    // Beside the buttons, where the row has room; under the usual prefix (the logger alone
    // offers another).
    m_chkHaDiscovery =
        placed<QCheckBox>(this, "chkHaDiscovery", QStringLiteral("Home Assistant &discovery"),
                          twipsRect(225, 6450, 2970, 255));

    const FootButtons foot = footButtons(this, 6300, [this] { cmdOK_Click(); });
    m_cmdCancel = foot.cancel;
    m_cmdOK = foot.ok;
    connect(m_chkEnabled, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(m_chkTls, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(m_chkSparkplug, &QCheckBox::toggled, this, [this] { updateControls(); });
    // The usual port follows the operator's choice, unless another port was typed.
    connect(m_chkTls, &QCheckBox::clicked, this, [this](bool tls) {
        if (m_inpPort->text().trimmed() == (tls ? kPlainPort : kTlsPort))
            m_inpPort->setText(tls ? kTlsPort : kPlainPort);
    });
}

frmPublishing::~frmPublishing() = default;

void frmPublishing::Activate()
{
    fill();
    exec();
}

void frmPublishing::fill()
{
    m_cancelSelected = false;
    // Asking the keyring may bring the remembered password into the setup.
    m_canRemember = m_control.canRemember();
    const bool remembered = m_canRemember && m_control.remembered();
    const PublishingSetup &setup = m_control.setup();
    m_chkEnabled->setChecked(setup.enabled);
    m_inpHost->setText(setup.host);
    m_inpPort->setText(QString::number(setup.port));
    m_chkTls->setChecked(setup.tls);
    m_inpCaFile->setText(setup.caFile);
    m_inpCertFile->setText(setup.certFile);
    m_inpKeyFile->setText(setup.keyFile);
    m_inpUser->setText(setup.user);
    m_inpPassword->setText(setup.password);
    m_inpStation->setText(setup.station);
    m_chkHaDiscovery->setChecked(setup.haDiscovery);
    m_inpBatchMs->setText(QString::number(setup.batchMs));
    const SparkplugSetup spb = m_sparkplug ? m_sparkplug->setup() : SparkplugSetup{};
    m_chkSparkplug->setChecked(spb.enabled);
    m_inpSparkplugGroup->setText(spb.group);
    m_inpSparkplugHost->setText(spb.hostId);
    m_chkRemember->setChecked(remembered);
    m_lblKeyring->setText(m_canRemember ? kKeyring : kNoKeyring);
    updateControls();
    fitWindowToText(*this);
    m_chkEnabled->setFocus();
}

PublishingSetup frmPublishing::shownSetup() const
{
    PublishingSetup setup;
    setup.enabled = m_chkEnabled->isChecked();
    setup.host = m_inpHost->text().trimmed();
    bool ok = false;
    const int port = m_inpPort->text().trimmed().toInt(&ok);
    setup.port = ok ? port : 0;
    setup.tls = m_chkTls->isChecked();
    setup.caFile = m_inpCaFile->text().trimmed();
    setup.certFile = m_inpCertFile->text().trimmed();
    setup.keyFile = m_inpKeyFile->text().trimmed();
    setup.user = m_inpUser->text().trimmed();
    // A password is taken as typed: blanks may belong to it.
    setup.password = m_inpPassword->text();
    setup.station = m_inpStation->text().trimmed();
    setup.haDiscovery = m_chkHaDiscovery->isChecked();
    const QString batch = m_inpBatchMs->text().trimmed();
    const int batchMs = batch.toInt(&ok);
    setup.batchMs = batch.isEmpty() ? 0 : ok ? batchMs : -1;
    setup.haPrefix = m_control.setup().haPrefix;
    return setup;
}

SparkplugSetup frmPublishing::shownSparkplug() const
{
    SparkplugSetup setup;
    setup.enabled = m_chkSparkplug->isChecked();
    setup.group = m_inpSparkplugGroup->text().trimmed();
    setup.hostId = m_inpSparkplugHost->text().trimmed();
    setup.broker = shownSetup();
    return setup;
}

void frmPublishing::reject()
{
    m_cancelSelected = true;
    QDialog::reject();
}

// What can be entered follows the choices; the entries themselves are kept.
void frmPublishing::updateControls()
{
    const bool on = m_chkEnabled->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{m_fraBroker, m_fraLogin, m_lblStation,
                                                       m_inpStation, m_chkHaDiscovery, m_lblBatchMs,
                                                       m_inpBatchMs, m_chkSparkplug})
        w->setEnabled(on);
    const bool spb = on && m_chkSparkplug->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{m_lblSparkplugGroup, m_inpSparkplugGroup,
                                                       m_lblSparkplugHost, m_inpSparkplugHost})
        w->setEnabled(spb);
    m_fraTls->setEnabled(on && m_chkTls->isChecked());
    m_chkRemember->setEnabled(m_canRemember);
}

void frmPublishing::browse(QLineEdit *box)
{
    if (const auto chosen = m_services.prompter->getOpenFileName(this, kFileFilter, box->text()))
        box->setText(*chosen);
}

void frmPublishing::cmdOK_Click()
{
    const PublishingSetup shown = shownSetup();
    const SparkplugSetup spb = shownSparkplug();
    // Publishing's own problem is said first; a Sparkplug one changes nothing either.
    if (m_sparkplug && shown.problem().isEmpty()) {
        if (const QString problem = SparkplugControl::problemOf(spb, shown); !problem.isEmpty()) {
            m_services.prompter->show(this, notice(problem));
            return;
        }
    }
    const PublishingControl::Outcome outcome =
        m_control.apply(shown, m_canRemember && m_chkRemember->isChecked());
    QStringList messages;
    if (!outcome.message.isEmpty())
        messages << outcome.message;
    if (outcome.applied && m_sparkplug) {
        if (const QString said = m_sparkplug->apply(spb).message; !said.isEmpty())
            messages << said;
    }
    if (!messages.isEmpty())
        m_services.prompter->show(this, notice(messages.join(QStringLiteral("\r\n"))));
    if (!outcome.applied)
        return;
    m_cancelSelected = false;
    accept();
}
