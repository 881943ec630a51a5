#include "windows/PublishingControl.h"

#include "core/Engine.h"
#include "ui/Prompter.h"

namespace {

const QString kPasswordTitle = QStringLiteral("Publishing");
const QString kPasswordLabel = QStringLiteral("The password of %1 at the broker %2:");
const QString kNotStored = QStringLiteral("The publishing setup could not be stored: it is used "
                                          "until the program ends.");
const QString kNotRemembered = QStringLiteral("The password could not be remembered: %1\r\nIt "
                                              "will be asked at the next start.");
const QString kNoKeyring = QStringLiteral("no keyring answers on this desktop.");
const QString kNotForgotten =
    QStringLiteral("The remembered password could not be removed from the keyring: %1");

using Kept = SecretStore::Answer::Outcome;

} // namespace

QString passwordName(const PublishingSetup &setup)
{
    return QStringLiteral("mqtt://%1@%2:%3").arg(setup.user, setup.host).arg(setup.port);
}

PublishingControl::PublishingControl(Engine &engine, const Services &services)
    : m_engine(engine), m_services(services)
{
}

void PublishingControl::heard(const SecretStore::Answer &answer)
{
    if (answer.outcome == Kept::Unavailable)
        m_keyring = Keyring::Unreachable;
    else
        m_keyring = Keyring::Reachable;
}

void PublishingControl::lookUp()
{
    if (m_lookedUp)
        return;
    m_lookedUp = true;
    if (!m_services.secrets) {
        m_keyring = Keyring::Unreachable;
        return;
    }
    SecretStore::Answer answer = m_services.secrets->read(passwordName(m_setup));
    heard(answer);
    m_remembered = answer.outcome == Kept::Done;
    if (m_remembered)
        m_setup.password = answer.secret;
}

void PublishingControl::startUp(QWidget *parent, const std::function<void()> &beforeAsking)
{
    m_setup = readPublishingSetup(*m_services.store);
    m_lookedUp = false;
    m_remembered = false;
    // Publishing off asks nothing of the keyring: a locked one would ask to be unlocked.
    if (m_setup.enabled && !m_setup.user.isEmpty()) {
        lookUp();
        if (!m_remembered && m_services.prompter) {
            if (beforeAsking)
                beforeAsking();
            const auto given = m_services.prompter->getPassword(
                parent, kPasswordTitle,
                kPasswordLabel.arg(m_setup.user,
                                   m_setup.host + u':' + QString::number(m_setup.port)));
            if (given)
                m_setup.password = *given;
        }
    }
    m_engine.setPublishing(m_setup);
}

bool PublishingControl::remembered()
{
    if (!m_setup.user.isEmpty())
        lookUp();
    return m_remembered;
}

bool PublishingControl::canRemember()
{
    if (m_keyring == Keyring::Unknown) {
        if (!m_services.secrets)
            m_keyring = Keyring::Unreachable;
        else if (m_setup.user.isEmpty())
            heard(m_services.secrets->read(passwordName(m_setup)));
        else
            lookUp();
    }
    return m_keyring == Keyring::Reachable;
}

PublishingControl::Outcome PublishingControl::apply(const PublishingSetup &setup, bool remember)
{
    if (const QString problem = setup.problem(); !problem.isEmpty())
        return {false, problem};

    const QString before = passwordName(m_setup);
    const bool rememberedBefore = remembered();
    m_setup = setup;
    m_lookedUp = true;
    m_engine.setPublishing(m_setup);

    QStringList messages;
    if (!writePublishingSetup(*m_services.store, m_setup))
        messages << kNotStored;

    SecretStore *secrets = m_services.secrets;
    const QString name = passwordName(m_setup);
    const bool keep = remember && !m_setup.password.isEmpty() && !m_setup.user.isEmpty();
    m_remembered = false;
    if (secrets && keep) {
        const SecretStore::Answer written = secrets->write(name, m_setup.password);
        heard(written);
        m_remembered = written.outcome == Kept::Done;
        if (!m_remembered)
            messages << kNotRemembered.arg(written.problem);
    } else if (keep) {
        m_keyring = Keyring::Unreachable;
        messages << kNotRemembered.arg(kNoKeyring);
    }
    // What the keyring held for a name no longer in use, or for one not to be kept, goes.
    if (secrets && m_keyring != Keyring::Unreachable) {
        QStringList forget;
        if (!keep)
            forget << name;
        if (rememberedBefore && before != name)
            forget << before;
        for (const QString &old : forget) {
            const SecretStore::Answer removed = secrets->remove(old);
            heard(removed);
            if (removed.outcome == Kept::Failed)
                messages << kNotForgotten.arg(removed.problem);
        }
    }
    return {true, messages.join(QStringLiteral("\r\n"))};
}
