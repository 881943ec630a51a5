#pragma once

#include "core/Services.h"
#include "plant/WebSetup.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WebControl;

// The modal dialog in which the operator sets up the web view: whether it serves, the port,
// the address it listens on, the TLS files and the password that lets a browser acknowledge
// alarms. Created once and hidden after use.
//
// The password box always starts empty: left empty it keeps the password set before; "Clear
// the password" takes it away (read-only browsers then). OK applies the setup at once
// (WebControl::apply); what went wrong is said in a notice, and a setup not taken keeps the
// dialog open. Cancel, the close box and Escape change nothing.
class frmWebView : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(frmWebView)

public:
    frmWebView(WebControl &control, const Services &services, QWidget *parent = nullptr);
    ~frmWebView() override;

    // Fills the dialog with the setup in use and runs it modally until it is left.
    void Activate();
    // The filling half of Activate, without the modal run.
    void fill();

    // The setup as the boxes stand (a port that is no number reads as 0), with the password
    // in use unless cleared; a password typed is not in it.
    WebSetup shownSetup() const;
    bool cancelSelected() const { return m_cancelSelected; }

    void reject() override;

private:
    void cmdOK_Click();
    void browse(QLineEdit *box);
    void updateControls();

    WebControl &m_control;
    const Services &m_services;
    bool m_cancelSelected = false;

    QCheckBox *m_chkEnabled = nullptr;
    QLineEdit *m_inpPort = nullptr;
    QLineEdit *m_inpBind = nullptr;
    QLineEdit *m_inpCertFile = nullptr;
    QLineEdit *m_inpKeyFile = nullptr;
    QLineEdit *m_inpPassword = nullptr;
    QCheckBox *m_chkClearPassword = nullptr;
    QLabel *m_lblPasswordNote = nullptr;
    QLabel *m_lblOpen = nullptr;
    QList<QWidget *> m_servingControls; // editable only while it serves
    QPushButton *m_cmdCancel = nullptr;
    QPushButton *m_cmdOK = nullptr;
};
