#pragma once

#include <QString>

#include <optional>

// The first line of a file that holds a secret (the broker's password), without its line end;
// nullopt with the reason (the system's own, or the refusal) when it is not read.
//
// With `ownerOnly`, a file that its group or others may read or write is refused, as ssh
// refuses such a key (POSIX only: Windows files have no such mode).
//
// On Linux the process is made non-dumpable before the secret is read, and stays so: no core
// dump, and no other process of the same user may trace it or read its memory. The secret is
// kept for every reconnection, in our setup and in the MQTT client's own copy, neither of which
// lies on a page of its own that could be left out of a dump alone. The buffer it is read into
// is wiped.
std::optional<QString> readSecretFile(const QString &path, bool ownerOnly, QString &reason);
