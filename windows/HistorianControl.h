#pragma once

#include "core/Services.h"
#include "plant/HistorianSetup.h"
#include "plant/HistorianState.h"
#include "ui/SecretStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Engine;
class Historian;
class QWidget;

// The name the token of a setup is kept under in the keyring: the database's address, so a
// token is only ever handed to the database it was given for.
QString tokenName(const HistorianSetup &setup);

// The historian setup as the window program holds it: the settings store keeps all of it but
// the token (and whether one is used); the desktop's keyring keeps the token when the
// operator asks for that; the program's Historian writes by it. The token lives in memory
// otherwise, for the run only.
//
// The Historian is made with the first enabled setup and kept for the run, its outbox in the
// journal folder: a program that never writes to a historian runs no thread for it and
// leaves nothing on disk. Its troubles go to Engine::sinkTrouble as "historian".
class HistorianControl : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HistorianControl)

public:
    // `engine` and `services` outlive the control.
    HistorianControl(Engine &engine, const Services &services, QObject *parent = nullptr);
    ~HistorianControl() override;

    // Start-up: the stored setup is applied. When it uses a token, the token comes from the
    // keyring, or the operator is asked for it once; cancelled, it is applied without one
    // (a 2.x setup then waits, off, and its state says that the token is needed).
    // `beforeAsking` runs just before the question, to show what it is asked over.
    void startUp(QWidget *parent, const std::function<void()> &beforeAsking = {});

    // As applied, with the token.
    const HistorianSetup &setup() const { return m_setup; }
    // Null until a setup was first enabled.
    Historian *historian() const { return m_historian.get(); }
    // The historian's as last told; Off while there is none.
    HistorianState state() const;
    // Whether the keyring holds the token of setup().
    bool remembered();
    // Whether a keyring answers on this desktop (asked once, then known).
    bool canRemember();

    struct Outcome
    {
        bool applied = false; // false: nothing changed, `message` says why
        QString message;      // empty: all done as asked
    };
    // OK in the dialog: a setup with a problem changes nothing. Else the historian writes by
    // it, the store keeps it, and the keyring keeps its token if `remember` (and there is
    // one), else forgets any it kept for this or the previous setup.
    Outcome apply(const HistorianSetup &setup, bool remember);

signals:
    // The historian's state, told on this thread.
    void stateChanged(const HistorianState &state);

private:
    enum class Keyring
    {
        Unknown,
        Reachable,
        Unreachable
    };

    void applyToHistorian();
    void lookUp();
    void heard(const SecretStore::Answer &answer);

    Engine &m_engine;
    const Services &m_services;
    HistorianSetup m_setup;
    std::unique_ptr<Historian> m_historian;
    Keyring m_keyring = Keyring::Unknown;
    bool m_lookedUp = false;
    bool m_remembered = false;
};
