#pragma once

#include "core/PublishingSetup.h"
#include "core/Services.h"
#include "ui/SecretStore.h"

#include <QString>

#include <functional>

class Engine;
class QWidget;

// The name the password of a setup is kept under in the keyring: the user at the broker, so
// a password is only ever handed to the broker it was given for.
QString passwordName(const PublishingSetup &setup);

// The publishing setup as the program holds it: the settings store keeps all of it but the
// password; the desktop's keyring keeps the password when the operator asks for that; the
// engine publishes by it. The password lives in memory otherwise, for the run only.
class PublishingControl
{
public:
    // `engine` and `services` outlive the control.
    PublishingControl(Engine &engine, const Services &services);

    // Start-up: the stored setup is applied. When it publishes with a user, the password
    // comes from the keyring, or the operator is asked for it once; cancelled, it publishes
    // without one (and the broker will likely refuse).
    // `beforeAsking` runs just before the question, to show what it is asked over.
    void startUp(QWidget *parent, const std::function<void()> &beforeAsking = {});

    // As applied, with the password.
    const PublishingSetup &setup() const { return m_setup; }
    // Whether the keyring holds the password of setup().
    bool remembered();
    // Whether a keyring answers on this desktop (asked once, then known).
    bool canRemember();

    struct Outcome
    {
        bool applied = false; // false: nothing changed, `message` says why
        QString message;      // empty: all done as asked
    };
    // OK in the dialog: a setup with a problem changes nothing. Else the engine publishes by
    // it, the store keeps it, and the keyring keeps its password if `remember` (and there is
    // one), else forgets any it kept for this or the previous setup.
    Outcome apply(const PublishingSetup &setup, bool remember);

private:
    enum class Keyring
    {
        Unknown,
        Reachable,
        Unreachable
    };

    // Asks the keyring for the password of m_setup once; finds out whether it answers.
    void lookUp();
    // Whether the keyring answered.
    void heard(const SecretStore::Answer &answer);

    Engine &m_engine;
    const Services &m_services;
    PublishingSetup m_setup;
    Keyring m_keyring = Keyring::Unknown;
    bool m_lookedUp = false;
    bool m_remembered = false;
};
