#pragma once

#include "core/Services.h"
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Module1;

// The modal dialog in which the operator edits one channel's conversion parameters. It
// never touches a channel or the store: the caller fills it with Activate and reads the
// result back through the getters once Activate returns. Created once and hidden after use.
//
// Leaving it by Cancel, the close box or Escape sets cancelSelected. Apply is refused, with
// a message, while the resistance box does not hold a number of ohms from 1 to 32767.
class frmChannelSetup : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(frmChannelSetup)

public:
    explicit frmChannelSetup(const Module1 &model, const Services &services,
                             QWidget *parent = nullptr);
    ~frmChannelSetup() override;

    // Fills the dialog and runs it modally until the operator leaves it.
    void Activate(double resistance, double ADVoltage, const QString &UNIT, double rangeStart,
                  double rangeStop, bool hideVariations);

    // The filling half of Activate, without the modal run.
    void fill(double resistance, double ADVoltage, const QString &UNIT, double rangeStart,
              double rangeStop, bool hideVariations);

    bool cancelSelected() const { return m_cancelSelected; }

    // Leading numbers of the boxes, read with the locale's separator or a point; 0 when a
    // box holds no number.
    double getResistance() const;
    double getADVoltage() const;
    double getRangeStart() const;
    double getRangeStop() const;
    QString getUnit() const;
    bool isHideVariationsIsEnabled() const { return m_hideVariations; }

    // Cancel, the close box and Escape all end here.
    void reject() override;

private:
    void cmdApply_Click();
    void inpUnit_Change();

    const Module1 &m_model;
    const Services &m_services;
    bool m_cancelSelected = false;
    bool m_hideVariations = false;

    QLineEdit *m_inpResistance = nullptr;
    QLineEdit *m_inpADValue = nullptr;
    QLineEdit *m_inpUnit = nullptr;
    QLineEdit *m_inpStartRange = nullptr;
    QLineEdit *m_inpStopRange = nullptr;
    QLabel *m_lblStart = nullptr;
    QLabel *m_lblStop = nullptr;
    QCheckBox *m_chkHideVariations = nullptr;
    QPushButton *m_cmdCancel = nullptr;
    QPushButton *m_cmdApply = nullptr;
};
