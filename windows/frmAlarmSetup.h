#pragma once

#include "core/LoopHealth.h"
#include "core/Services.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class Engine;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "A/D 0–41: failure low, 42–43: saturated low, 44–235: measuring, ..." for the runs of a
// channel, each dash followed by a word joiner (U+2060); a note that nothing converts where
// there are none.
QString readingRunsText(const QList<ReadingRun> &runs);

// The modal dialog in which the operator sets up what is watched on one channel: the loop
// health profile (the custom one with its four currents in mA) and up to three alarm levels
// in the channel's engineering unit. It shows which A/D readings fall into which class of
// the loop at the channel's resistance and voltage, as the profile chosen stands. Created
// once and hidden after use.
//
// OK applies and stores the setup through the engine; an entry that is no number, levels
// set with a gap before them, or a setup the engine refuses are said in a notice and the
// dialog stays open. A setup that applies but could not be stored is said, and the dialog
// closes. Cancel, the close box and Escape leave everything as it was.
class frmAlarmSetup : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(frmAlarmSetup)

public:
    static constexpr int kLevels = 3;

    frmAlarmSetup(Engine &engine, const Services &services, QWidget *parent = nullptr);
    ~frmAlarmSetup() override;

    // Fills the dialog with channel 0 or 1's setup and runs it modally until it is left.
    void Activate(int channel);
    // The filling half of Activate, without the modal run.
    void fill(int channel);

    int channelIndex() const { return m_channel; }
    bool cancelSelected() const { return m_cancelSelected; }

    void reject() override;

private:
    struct LevelRow
    {
        QCheckBox *enabled = nullptr;
        QComboBox *direction = nullptr;
        QLineEdit *value = nullptr;
        QLineEdit *hysteresis = nullptr;
        QLineEdit *delay = nullptr;
        QCheckBox *latching = nullptr;
    };

    void cmdOK_Click();
    void updateControls();
    LoopHealth::Profile chosenProfile() const;
    // The profile as the boxes stand; nullopt with `problem` set when they do not make one.
    std::optional<LoopHealth> shownHealth(QString &problem, QLineEdit **wrong = nullptr) const;
    void refuse(const QString &text, QLineEdit *box = nullptr);

    Engine &m_engine;
    const Services &m_services;
    int m_channel = 0;
    bool m_cancelSelected = false;

    std::array<QRadioButton *, 3> m_optProfile{};
    std::array<QLineEdit *, 4> m_inpCurrent{};
    QGroupBox *m_fraReadings = nullptr;
    QLabel *m_lblReadings = nullptr;
    QGroupBox *m_fraLevels = nullptr;
    std::array<LevelRow, kLevels> m_levels{};
    QPushButton *m_cmdCancel = nullptr;
    QPushButton *m_cmdOK = nullptr;
};
