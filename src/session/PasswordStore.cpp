#include "session/PasswordStore.h"

#include <qt6keychain/keychain.h>

namespace {

// A store that cannot be reached (none on the bus, a locked one whose owner said no, an answer
// that never came) is as good as none: the password is asked for. Only a store that answered
// and failed to delete an entry is a failure of its own.
PasswordStore::Outcome outcomeOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return PasswordStore::Outcome::Done;
    case QKeychain::EntryNotFound:
        return PasswordStore::Outcome::NotFound;
    case QKeychain::CouldNotDeleteEntry:
        return PasswordStore::Outcome::Failed;
    default:
        return PasswordStore::Outcome::NoStore;
    }
}

QString messageFor(PasswordStore::Outcome outcome)
{
    switch (outcome) {
    case PasswordStore::Outcome::Done:
        return {};
    case PasswordStore::Outcome::NotFound:
        return QStringLiteral("Пароль для этого ника не сохранён.");
    case PasswordStore::Outcome::NoStore:
        return QStringLiteral("Хранилище паролей недоступно: пароль придётся вводить при каждом входе.");
    case PasswordStore::Outcome::Failed:
        break;
    }
    return QStringLiteral("Хранилище паролей не смогло выполнить запрос.");
}

} // namespace

PasswordStore::PasswordStore(QObject *parent) : QObject(parent) {}

QString PasswordStore::entryKey(const QString &server, const QString &nick)
{
    return server.toLower() + u' ' + nick;
}

void PasswordStore::read(const QString &server, const QString &nick)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService), this);
    // Never a file beside the settings: no store means no password kept.
    job->setInsecureFallback(false);
    job->setKey(entryKey(server, nick));
    connect(job, &QKeychain::Job::finished, this, [this, job, server, nick](QKeychain::Job *) {
        Result r{Operation::Read, server, nick, outcomeOf(job->error()), {}, {}};
        if (r.outcome == Outcome::Done)
            r.password = job->textData();
        r.message = messageFor(r.outcome);
        Q_EMIT done(r);
    });
    job->start();
}

void PasswordStore::write(const QString &server, const QString &nick, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService), this);
    job->setInsecureFallback(false);
    job->setKey(entryKey(server, nick));
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job, server, nick](QKeychain::Job *) {
        const Outcome outcome = outcomeOf(job->error());
        Q_EMIT done({Operation::Write, server, nick, outcome, {}, messageFor(outcome)});
    });
    job->start();
}

void PasswordStore::forget(const QString &server, const QString &nick)
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService), this);
    job->setInsecureFallback(false);
    job->setKey(entryKey(server, nick));
    connect(job, &QKeychain::Job::finished, this, [this, job, server, nick](QKeychain::Job *) {
        const Outcome outcome = outcomeOf(job->error());
        Q_EMIT done({Operation::Forget, server, nick, outcome, {}, messageFor(outcome)});
    });
    job->start();
}
