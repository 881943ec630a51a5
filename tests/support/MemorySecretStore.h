#pragma once

#include "ui/SecretStore.h"

#include <QMap>

#include <optional>

// A keyring in memory: what is kept, and how often it was asked. `unavailable` makes it
// answer as a desktop without a keyring does; `refuse` as a locked one does.
class MemorySecretStore : public SecretStore
{
public:
    Answer read(const QString &name) override
    {
        ++reads;
        if (const auto refused = refusal())
            return *refused;
        const auto found = kept.constFind(name);
        if (found == kept.cend())
            return {Answer::Outcome::NotFound, {}, {}};
        return {Answer::Outcome::Done, *found, {}};
    }
    Answer write(const QString &name, const QString &secret) override
    {
        ++writes;
        if (const auto refused = refusal())
            return *refused;
        kept.insert(name, secret);
        return {Answer::Outcome::Done, {}, {}};
    }
    Answer remove(const QString &name) override
    {
        ++removes;
        if (const auto refused = refusal())
            return *refused;
        return {kept.remove(name) ? Answer::Outcome::Done : Answer::Outcome::NotFound, {}, {}};
    }

    QMap<QString, QString> kept;
    bool unavailable = false;
    bool refuse = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;

private:
    std::optional<Answer> refusal() const
    {
        if (unavailable)
            return Answer{Answer::Outcome::Unavailable, {}, QStringLiteral("No keyring here.")};
        if (refuse)
            return Answer{Answer::Outcome::Failed, {}, QStringLiteral("The keyring is locked.")};
        return std::nullopt;
    }
};
