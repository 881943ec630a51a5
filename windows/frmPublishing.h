#pragma once

#include "core/PublishingSetup.h"
#include "core/Services.h"
#include "plant/SparkplugSetup.h"

#include <QDialog>

class PublishingControl;
class SparkplugControl;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The modal dialog in which the operator sets up publishing: the broker, TLS with its files,
// the user and password (never shown: the box echoes dots), whether the desktop's keyring
// keeps the password, and the station's name; with a SparkplugControl, the station as a
// Sparkplug B edge node on the same broker. Created once and hidden after use.
//
// OK checks the setup; a problem (of publishing, then of Sparkplug) is said in a notice and
// the dialog stays open. A good setup is applied, stored and its password kept or forgotten
// (PublishingControl::apply, then SparkplugControl::apply); what of that failed is said, and
// the dialog closes. Cancel, the close box and Escape change
// nothing.
class frmPublishing : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(frmPublishing)

public:
    // Without `sparkplug` the dialog offers no Sparkplug B.
    frmPublishing(PublishingControl &control, const Services &services, QWidget *parent = nullptr,
                  SparkplugControl *sparkplug = nullptr);
    ~frmPublishing() override;

    // Fills the dialog with the setup in use and runs it modally until it is left.
    void Activate();
    // The filling half of Activate, without the modal run.
    void fill();

    // The setup as the boxes stand (a port that is no number reads as 0).
    PublishingSetup shownSetup() const;
    // The Sparkplug boxes as they stand; its broker is shownSetup().
    SparkplugSetup shownSparkplug() const;
    bool cancelSelected() const { return m_cancelSelected; }

    void reject() override;

private:
    void cmdOK_Click();
    void browse(QLineEdit *box);
    void updateControls();

    PublishingControl &m_control;
    SparkplugControl *m_sparkplug = nullptr;
    const Services &m_services;
    bool m_cancelSelected = false;
    bool m_canRemember = false; // a keyring answers

    QCheckBox *m_chkEnabled = nullptr;
    QGroupBox *m_fraBroker = nullptr;
    QLineEdit *m_inpHost = nullptr;
    QLineEdit *m_inpPort = nullptr;
    QCheckBox *m_chkTls = nullptr;
    QGroupBox *m_fraTls = nullptr;
    QLineEdit *m_inpCaFile = nullptr;
    QLineEdit *m_inpCertFile = nullptr;
    QLineEdit *m_inpKeyFile = nullptr;
    QGroupBox *m_fraLogin = nullptr;
    QLineEdit *m_inpUser = nullptr;
    QLineEdit *m_inpPassword = nullptr;
    QCheckBox *m_chkRemember = nullptr;
    QLabel *m_lblKeyring = nullptr;
    QLabel *m_lblStation = nullptr;
    QLineEdit *m_inpStation = nullptr;
    QCheckBox *m_chkHaDiscovery = nullptr;
    QLabel *m_lblBatchMs = nullptr;
    QLineEdit *m_inpBatchMs = nullptr;
    QCheckBox *m_chkSparkplug = nullptr;
    QLabel *m_lblSparkplugGroup = nullptr;
    QLineEdit *m_inpSparkplugGroup = nullptr;
    QLabel *m_lblSparkplugHost = nullptr;
    QLineEdit *m_inpSparkplugHost = nullptr;
    QPushButton *m_cmdCancel = nullptr;
    QPushButton *m_cmdOK = nullptr;
};
