#pragma once

#include <QObject>
#include <QString>

// The passwords of registered nicks, in the desktop's secret store (the Secret Service,
// through QtKeychain), one per server and nick; never in the settings file. Without a secret
// store (none running, or it refuses) the session asks for the password each time it needs
// one: that is what NoStore says.
//
// Outcomes: Done; NotFound (no password kept for that server and nick); NoStore (no store to
// be had now: ask for the password); Failed (the store would not drop an entry).
//
// Every operation is asynchronous, as the secret store may show a dialog of its own (to
// unlock the keyring): its result comes by done(), once per call, in the order of the calls.
class PasswordStore : public QObject {
    Q_OBJECT

public:
    // The service name the entries go under.
    static constexpr const char *kService = "Zarnik Client";

    enum class Outcome { Done,
                         NotFound,
                         NoStore,
                         Failed };
    enum class Operation { Read,
                           Write,
                           Forget };
    struct Result {
        Operation operation = Operation::Read;
        QString server; // "host:secure port", as the known-servers file has it
        QString nick;
        Outcome outcome = Outcome::Failed;
        QString password; // Read and Done only
        QString message;  // in Russian, for the user, when not Done
    };

    explicit PasswordStore(QObject *parent = nullptr);

    void read(const QString &server, const QString &nick);
    void write(const QString &server, const QString &nick, const QString &password);
    void forget(const QString &server, const QString &nick);

    // The entry's key: the server in lower case and the nick, so that one server's nicks and
    // another's never meet.
    static QString entryKey(const QString &server, const QString &nick);

Q_SIGNALS:
    void done(const PasswordStore::Result &result);
};
