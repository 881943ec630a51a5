#include "windows/HistorianControl.h"

#include "core/Engine.h"
#include "model/SettingsStore.h"
#include "plant/Historian.h"
#include "ui/Prompter.h"

namespace {

const QString kSection = QStringLiteral("Historian");
// Whether the setup was applied with a token: the next start then asks for one the keyring
// does not have. The token itself is never stored.
const QString kTokenKey = QStringLiteral("TokenGiven");

const QString kTokenTitle = QStringLiteral("Historian");
const QString kTokenLabel = QStringLiteral("The token for the historian %1:");
const QString kNotStored = QStringLiteral("The historian setup could not be stored: it is used "
                                          "until the program ends.");
const QString kNotRemembered = QStringLiteral("The token could not be remembered: %1\r\nIt "
                                              "will be asked at the next start.");
const QString kNoKeyring = QStringLiteral("no keyring answers on this desktop.");
const QString kNotForgotten =
    QStringLiteral("The remembered token could not be removed from the keyring: %1");

using Kept = SecretStore::Answer::Outcome;

} // namespace

QString tokenName(const HistorianSetup &setup)
{
    return QStringLiteral("influxdb:") + setup.url.trimmed();
}

HistorianControl::HistorianControl(Engine &engine, const Services &services, QObject *parent)
    : QObject(parent), m_engine(engine), m_services(services)
{
}

HistorianControl::~HistorianControl() = default;

HistorianState HistorianControl::state() const
{
    return m_historian ? m_historian->state() : HistorianState{};
}

void HistorianControl::applyToHistorian()
{
    if (!m_historian && !m_setup.enabled)
        return;
    if (!m_historian) {
        m_historian = std::make_unique<Historian>(m_engine, m_services.journalFolder);
        connect(m_historian.get(), &Historian::stateChanged, this, &HistorianControl::stateChanged);
        // Where the publisher's troubles go.
        connect(m_historian.get(), &Historian::trouble, this, [this](const QString &what) {
            emit m_engine.sinkTrouble(QStringLiteral("historian"), what);
        });
    }
    m_historian->apply(m_setup);
}

void HistorianControl::heard(const SecretStore::Answer &answer)
{
    m_keyring = answer.outcome == Kept::Unavailable ? Keyring::Unreachable : Keyring::Reachable;
}

void HistorianControl::lookUp()
{
    if (m_lookedUp)
        return;
    m_lookedUp = true;
    if (!m_services.secrets) {
        m_keyring = Keyring::Unreachable;
        return;
    }
    const SecretStore::Answer answer = m_services.secrets->read(tokenName(m_setup));
    heard(answer);
    m_remembered = answer.outcome == Kept::Done;
    if (m_remembered)
        m_setup.token = answer.secret;
}

void HistorianControl::startUp(QWidget *parent, const std::function<void()> &beforeAsking)
{
    m_setup = readHistorianSetup(*m_services.store);
    m_lookedUp = false;
    m_remembered = false;
    const bool tokenGiven = m_services.store->getSetting(kSection, kTokenKey, QString())
                                .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    // Off, nothing is asked of the keyring: a locked one would ask to be unlocked.
    if (m_setup.enabled && (tokenGiven || m_setup.version == HistorianSetup::Version::V2)) {
        lookUp();
        if (!m_remembered && m_services.prompter) {
            if (beforeAsking)
                beforeAsking();
            if (const auto given = m_services.prompter->getPassword(
                    parent, kTokenTitle, kTokenLabel.arg(m_setup.url.trimmed())))
                m_setup.token = *given;
        }
    }
    applyToHistorian();
}

bool HistorianControl::remembered()
{
    lookUp();
    return m_remembered;
}

bool HistorianControl::canRemember()
{
    if (m_keyring == Keyring::Unknown) {
        if (!m_services.secrets)
            m_keyring = Keyring::Unreachable;
        else
            lookUp();
    }
    return m_keyring == Keyring::Reachable;
}

HistorianControl::Outcome HistorianControl::apply(const HistorianSetup &setup, bool remember)
{
    if (const QString problem = setup.problem(); !problem.isEmpty())
        return {false, problem};

    const QString before = tokenName(m_setup);
    const bool rememberedBefore = remembered();
    m_setup = setup;
    m_lookedUp = true;
    applyToHistorian();

    QStringList messages;
    const bool stored =
        writeHistorianSetup(*m_services.store, m_setup) &&
        m_services.store->saveSettings(
            kSection, {{kTokenKey, m_setup.token.isEmpty() ? QStringLiteral("False")
                                                           : QStringLiteral("True")}});
    if (!stored)
        messages << kNotStored;

    SecretStore *secrets = m_services.secrets;
    const QString name = tokenName(m_setup);
    const bool keep = remember && !m_setup.token.isEmpty();
    m_remembered = false;
    if (secrets && keep) {
        const SecretStore::Answer written = secrets->write(name, m_setup.token);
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
