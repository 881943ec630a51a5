#pragma once

#include "core/Services.h"
#include "windows/ModbusControl.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The modal dialog in which the operator sets up the Modbus TCP server: whether it serves,
// the port and the address it listens on. Created once and hidden after use.
//
// OK applies the setup at once (ModbusControl::apply); what went wrong is said in a notice,
// and a setup not taken keeps the dialog open. Cancel, the close box and Escape change
// nothing.
class frmModbus : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(frmModbus)

public:
    frmModbus(ModbusControl &control, const Services &services, QWidget *parent = nullptr);
    ~frmModbus() override;

    // Fills the dialog with the setup in use and runs it modally until it is left.
    void Activate();
    // The filling half of Activate, without the modal run.
    void fill();

    // The setup as the boxes stand (a port that is no number reads as 0).
    ModbusControl::Setup shownSetup() const;
    bool cancelSelected() const { return m_cancelSelected; }

    void reject() override;

private:
    void cmdOK_Click();
    void updateControls();

    ModbusControl &m_control;
    const Services &m_services;
    bool m_cancelSelected = false;

    QCheckBox *m_chkEnabled = nullptr;
    QLabel *m_lblPort = nullptr;
    QLineEdit *m_inpPort = nullptr;
    QLabel *m_lblBind = nullptr;
    QLineEdit *m_inpBind = nullptr;
    QLabel *m_lblOpen = nullptr;
    QPushButton *m_cmdCancel = nullptr;
    QPushButton *m_cmdOK = nullptr;
};
