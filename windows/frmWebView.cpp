#include "windows/frmWebView.h"

#include "ui/ChildWindow.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/Prompter.h"
#include "ui/SetupForm.h"
#include "windows/WebControl.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace setupform;

namespace {

const QString kOpen = QStringLiteral(
    "Another address than 127.0.0.1 lets anyone who reaches the port see the station's values. "
    "Without TLS the password crosses the network in the clear.");
const QString kPasswordNote = QStringLiteral("Left empty, the password set before is kept. "
                                             "Cleared, no browser can acknowledge alarms.");
const QString kFileFilter =
    QStringLiteral("Certificates and keys (*.pem *.crt *.cer *.key);;All files (*)");

} // namespace

frmWebView::frmWebView(WebControl &control, const Services &services, QWidget *parent)
    : QDialog(parent, kDialogFlags), m_control(control), m_services(services)
{
    setObjectName(QStringLiteral("frmWebView"));
    setWindowTitle(QStringLiteral("Web View"));
    setModal(true);
    setFont(classicControlFont());
    setFixedSize(twips(6600), twips(5145));

    m_chkEnabled =
        placed<QCheckBox>(this, "chkEnabled", QStringLiteral("&Serve a live view to web browsers"),
                          twipsRect(225, 120, 6150, 255));

    m_inpPort = box(this, "inpPort", twipsRect(2640, 510, 1380, 315));
    QLabel *lblPort =
        caption(this, QStringLiteral("Po&rt"), m_inpPort, twipsRect(225, 555, 2355, 225));
    m_inpBind = box(this, "inpBind", twipsRect(2640, 915, 2550, 315));
    QLabel *lblBind =
        caption(this, QStringLiteral("Bind &address"), m_inpBind, twipsRect(225, 960, 2355, 225));
    m_servingControls = {lblPort, m_inpPort, lblBind, m_inpBind};

    struct FileRow
    {
        QLineEdit **box;
        const char *name;
        const char *browse;
        QString caption;
        int top;
    };
    const FileRow files[] = {
        {&m_inpCertFile, "inpCertFile", "cmdCertFile", QStringLiteral("TLS cert&ificate"), 1320},
        {&m_inpKeyFile, "inpKeyFile", "cmdKeyFile", QStringLiteral("TLS &key"), 1725},
    };
    for (const FileRow &row : files) {
        QLineEdit *file = box(this, row.name, twipsRect(2640, row.top, 3225, 315));
        *row.box = file;
        QLabel *label = caption(this, row.caption, file, twipsRect(225, row.top + 45, 2355, 225));
        auto *pick = placed<QPushButton>(this, row.browse, QStringLiteral("..."),
                                         twipsRect(5925, row.top, 450, 315));
        pick->setAutoDefault(false);
        connect(pick, &QPushButton::clicked, this, [this, file] { browse(file); });
        m_servingControls << label << file << pick;
    }

    m_inpPassword = box(this, "inpPassword", twipsRect(2640, 2130, 2550, 315));
    m_inpPassword->setEchoMode(QLineEdit::Password);
    QLabel *lblPassword = caption(this, QStringLiteral("Password for ackno&wledging"),
                                  m_inpPassword, twipsRect(225, 2175, 2355, 225));
    m_lblPasswordNote = new QLabel(kPasswordNote, this);
    m_lblPasswordNote->setObjectName(QStringLiteral("lblPasswordNote"));
    m_lblPasswordNote->setWordWrap(true);
    m_lblPasswordNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblPasswordNote->setGeometry(twipsRect(2640, 2505, 3735, 630));
    m_chkClearPassword =
        placed<QCheckBox>(this, "chkClearPassword", QStringLiteral("C&lear the password"),
                          twipsRect(2640, 3195, 3735, 255));
    m_servingControls << lblPassword << m_inpPassword << m_lblPasswordNote << m_chkClearPassword;

    m_lblOpen = new QLabel(kOpen, this);
    m_lblOpen->setObjectName(QStringLiteral("lblOpen"));
    m_lblOpen->setGeometry(twipsRect(225, 3585, 6150, 630));
    m_lblOpen->setWordWrap(true);
    m_lblOpen->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_servingControls << m_lblOpen;

    const FootButtons foot = footButtons(this, 4485, [this] { cmdOK_Click(); });
    m_cmdCancel = foot.cancel;
    m_cmdOK = foot.ok;
    connect(m_chkEnabled, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(m_chkClearPassword, &QCheckBox::toggled, this, [this] { updateControls(); });
}

frmWebView::~frmWebView() = default;

void frmWebView::Activate()
{
    fill();
    exec();
}

void frmWebView::fill()
{
    m_cancelSelected = false;
    const WebSetup &setup = m_control.setup();
    m_chkEnabled->setChecked(setup.enabled);
    m_inpPort->setText(QString::number(setup.port));
    m_inpBind->setText(setup.bind);
    m_inpCertFile->setText(setup.certFile);
    m_inpKeyFile->setText(setup.keyFile);
    // A password is never shown again, not even as dots.
    m_inpPassword->clear();
    m_chkClearPassword->setChecked(false);
    updateControls();
    fitWindowToText(*this);
    m_chkEnabled->setFocus();
}

WebSetup frmWebView::shownSetup() const
{
    WebSetup setup = m_control.setup();
    setup.enabled = m_chkEnabled->isChecked();
    bool ok = false;
    const int port = m_inpPort->text().trimmed().toInt(&ok);
    setup.port = ok ? port : 0;
    setup.bind = m_inpBind->text().trimmed();
    setup.certFile = m_inpCertFile->text().trimmed();
    setup.keyFile = m_inpKeyFile->text().trimmed();
    if (m_chkClearPassword->isChecked())
        setup.passwordHash.clear();
    return setup;
}

void frmWebView::reject()
{
    m_cancelSelected = true;
    m_inpPassword->clear();
    QDialog::reject();
}

// The entries are kept while the view is off, only not to be edited.
void frmWebView::updateControls()
{
    const bool on = m_chkEnabled->isChecked();
    for (QWidget *w : std::as_const(m_servingControls))
        w->setEnabled(on);
    // A password typed beside "Clear" would be thrown away: the box says so by its state.
    m_inpPassword->setEnabled(on && !m_chkClearPassword->isChecked());
}

void frmWebView::browse(QLineEdit *box)
{
    if (const auto chosen = m_services.prompter->getOpenFileName(this, kFileFilter, box->text()))
        box->setText(*chosen);
}

void frmWebView::cmdOK_Click()
{
    const QString typed = m_chkClearPassword->isChecked() ? QString() : m_inpPassword->text();
    const WebControl::Outcome outcome = m_control.apply(shownSetup(), typed);
    if (!outcome.message.isEmpty())
        m_services.prompter->show(this, notice(outcome.message));
    if (!outcome.applied)
        return;
    m_inpPassword->clear();
    m_cancelSelected = false;
    accept();
}
