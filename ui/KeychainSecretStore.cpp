#include "ui/KeychainSecretStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Vantrel");

using Outcome = SecretStore::Answer::Outcome;

// Starts the job and waits for it; the job deletes itself once finished, even after the
// bound has passed and nobody waits any more.
SecretStore::Answer run(QKeychain::Job *job, const QString &name, int boundMs)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    SecretStore::Answer answer;
    answer.problem = QStringLiteral("The desktop's keyring did not answer.");
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        switch (done->error()) {
        case QKeychain::NoError:
            answer.outcome = Outcome::Done;
            answer.problem.clear();
            if (auto *reading = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                answer.secret = reading->textData();
            break;
        case QKeychain::EntryNotFound:
            answer.outcome = Outcome::NotFound;
            answer.problem.clear();
            break;
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
        case QKeychain::CouldNotDeleteEntry:
            answer.outcome = Outcome::Failed;
            answer.problem = done->errorString();
            break;
        default: // no backend, no session bus, no Secret Service on it
            answer.outcome = Outcome::Unavailable;
            answer.problem = done->errorString();
            break;
        }
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return answer;
}

} // namespace

SecretStore::Answer KeychainSecretStore::read(const QString &name)
{
    return run(new QKeychain::ReadPasswordJob(kService), name, m_boundMs);
}

SecretStore::Answer KeychainSecretStore::write(const QString &name, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setTextData(secret);
    return run(job, name, m_boundMs);
}

SecretStore::Answer KeychainSecretStore::remove(const QString &name)
{
    return run(new QKeychain::DeletePasswordJob(kService), name, m_boundMs);
}
