#include "windows/frmModbus.h"

#include "ui/ChildWindow.h"
#include "ui/ClassicFont.h"
#include "ui/FitToText.h"
#include "ui/Prompter.h"
#include "ui/SetupForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace setupform;

namespace {

const QString kOpen = QStringLiteral("Another address than 127.0.0.1 opens the station's values "
                                     "to the network, without any password.");

} // namespace

frmModbus::frmModbus(ModbusControl &control, const Services &services, QWidget *parent)
    : QDialog(parent, kDialogFlags), m_control(control), m_services(services)
{
    setObjectName(QStringLiteral("frmModbus"));
    setWindowTitle(QStringLiteral("Modbus"));
    setModal(true);
    setFont(classicControlFont());
    setFixedSize(twips(6600), twips(2880));

    m_chkEnabled = new QCheckBox(QStringLiteral("&Serve the values over Modbus TCP"), this);
    m_chkEnabled->setObjectName(QStringLiteral("chkEnabled"));
    m_chkEnabled->setGeometry(twipsRect(225, 120, 6150, 255));

    m_inpPort = box(this, "inpPort", twipsRect(1635, 510, 1380, 315));
    m_lblPort = caption(this, QStringLiteral("Po&rt"), m_inpPort, twipsRect(225, 555, 1350, 225));
    m_inpBind = box(this, "inpBind", twipsRect(1635, 915, 2550, 315));
    m_lblBind =
        caption(this, QStringLiteral("&Address"), m_inpBind, twipsRect(225, 960, 1350, 225));
    m_lblOpen = new QLabel(kOpen, this);
    m_lblOpen->setObjectName(QStringLiteral("lblOpen"));
    m_lblOpen->setGeometry(twipsRect(225, 1320, 6150, 420));
    m_lblOpen->setWordWrap(true);
    m_lblOpen->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const FootButtons foot = footButtons(this, 2220, [this] { cmdOK_Click(); });
    m_cmdCancel = foot.cancel;
    m_cmdOK = foot.ok;
    connect(m_chkEnabled, &QCheckBox::toggled, this, [this] { updateControls(); });
}

frmModbus::~frmModbus() = default;

void frmModbus::Activate()
{
    fill();
    exec();
}

void frmModbus::fill()
{
    m_cancelSelected = false;
    const ModbusControl::Setup &setup = m_control.setup();
    m_chkEnabled->setChecked(setup.enabled);
    m_inpPort->setText(QString::number(setup.port));
    m_inpBind->setText(setup.bind);
    updateControls();
    fitWindowToText(*this);
    m_chkEnabled->setFocus();
}

ModbusControl::Setup frmModbus::shownSetup() const
{
    ModbusControl::Setup setup;
    setup.enabled = m_chkEnabled->isChecked();
    bool ok = false;
    const int port = m_inpPort->text().trimmed().toInt(&ok);
    setup.port = ok ? port : 0;
    setup.bind = m_inpBind->text().trimmed();
    return setup;
}

void frmModbus::reject()
{
    m_cancelSelected = true;
    QDialog::reject();
}

// The entries are kept while the server is off, only not to be edited.
void frmModbus::updateControls()
{
    const bool on = m_chkEnabled->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_lblPort, m_inpPort, m_lblBind, m_inpBind, m_lblOpen})
        w->setEnabled(on);
}

void frmModbus::cmdOK_Click()
{
    const ModbusControl::Outcome outcome = m_control.apply(shownSetup());
    if (!outcome.message.isEmpty())
        m_services.prompter->show(this, notice(outcome.message));
    if (!outcome.applied)
        return;
    m_cancelSelected = false;
    accept();
}
