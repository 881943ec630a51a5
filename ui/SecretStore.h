#pragma once

#include <QString>

// Secrets by name (a password), kept where the desktop keeps them and never in a file of
// ours. Each call answers when done or when it gives up; none waits without a bound.
class SecretStore
{
public:
    struct Answer
    {
        enum class Outcome
        {
            Done,
            NotFound,    // read: nothing is kept under the name (remove: none was)
            Unavailable, // no keyring answers on this desktop: nothing can be kept
            Failed,      // the keyring answered no (locked, access refused)
        };
        Outcome outcome = Outcome::Unavailable;
        QString secret;  // what read found
        QString problem; // why not, for the operator, when neither Done nor NotFound
    };

    virtual ~SecretStore() = default;

    virtual Answer read(const QString &name) = 0;
    virtual Answer write(const QString &name, const QString &secret) = 0;
    virtual Answer remove(const QString &name) = 0;
};
