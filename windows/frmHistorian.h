#pragma once

#include "core/Services.h"
#include "plant/HistorianSetup.h"

#include <QDialog>

class HistorianControl;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The modal dialog in which the operator sets up the historian: the database's URL, 1.x
// (a database) or 2.x (an organisation and a bucket), the token (never shown: the box echoes
// dots), whether the desktop's keyring keeps it, the measurement and the station's name.
// Created once and hidden after use.
//
// OK checks the setup; a problem is said in a notice and the dialog stays open. A good setup
// is applied, stored and its token kept or forgotten (HistorianControl::apply); what of that
// failed is said, and the dialog closes. Cancel, the close box and Escape change nothing.
class frmHistorian : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(frmHistorian)

public:
    frmHistorian(HistorianControl &control, const Services &services, QWidget *parent = nullptr);
    ~frmHistorian() override;

    // Fills the dialog with the setup in use and runs it modally until it is left.
    void Activate();
    // The filling half of Activate, without the modal run.
    void fill();

    // The setup as the boxes stand.
    HistorianSetup shownSetup() const;
    bool cancelSelected() const { return m_cancelSelected; }

    void reject() override;

private:
    void cmdOK_Click();
    void updateControls();

    HistorianControl &m_control;
    const Services &m_services;
    bool m_cancelSelected = false;
    bool m_canRemember = false; // a keyring answers

    QCheckBox *m_chkEnabled = nullptr;
    QGroupBox *m_fraDatabase = nullptr;
    QLineEdit *m_inpUrl = nullptr;
    QRadioButton *m_optV1 = nullptr;
    QRadioButton *m_optV2 = nullptr;
    QLabel *m_lblDatabase = nullptr;
    QLineEdit *m_inpDatabase = nullptr;
    QLabel *m_lblOrg = nullptr;
    QLineEdit *m_inpOrg = nullptr;
    QLabel *m_lblBucket = nullptr;
    QLineEdit *m_inpBucket = nullptr;
    QGroupBox *m_fraLogin = nullptr;
    QLineEdit *m_inpToken = nullptr;
    QLabel *m_lblTokenForm = nullptr;
    QCheckBox *m_chkRemember = nullptr;
    QLabel *m_lblKeyring = nullptr;
    QLabel *m_lblMeasurement = nullptr;
    QLineEdit *m_inpMeasurement = nullptr;
    QLabel *m_lblStation = nullptr;
    QLineEdit *m_inpStation = nullptr;
    QPushButton *m_cmdCancel = nullptr;
    QPushButton *m_cmdOK = nullptr;
};
