#pragma once

#include <QString>
#include <optional>

// The admin port's secret for programs that do not run as the server's owner: a fresh random
// token for each run, in a file only the owner may read. Whoever can read the file may send
// "auth TOKEN" on the admin port.
struct AdminToken {
    QString token;
    QString path;
};

// The default place of the token file: the owner's runtime folder when the system has one
// ($XDG_RUNTIME_DIR); empty otherwise.
QString defaultAdminTokenPath(quint16 adminPort);

// Writes a new token to `path` (readable by the owner alone, replacing an older file);
// nullopt with the reason in `error` when it cannot.
std::optional<AdminToken> createAdminToken(const QString &path, QString *error);

// Compares in a time that does not depend on where the texts differ.
bool tokensEqual(const QByteArray &a, const QByteArray &b);
