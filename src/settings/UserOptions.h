#pragma once

#include "settings/Options.h"

#include <QObject>
#include <QString>

// The user's options while the program runs: what "Настройки" edits and every part of the
// program reads. Loaded once at start-up, saved each time "Настройки" closes (so that a crash
// loses nothing the user set) and a last time at shutdown; between load and save the values
// live here and nowhere else, whether or not the dialog was ever made.
class UserOptions : public QObject {
    Q_OBJECT
public:
    explicit UserOptions(QObject *parent = nullptr);

    const Options &options() const { return m_options; }
    // The connection values read with the options; their owner is the session's state.
    const StoredConnectionState &loadedConnectionState() const { return m_connection; }

    // Changes one option; `changed` is emitted only when the value differs.
    template <typename T> void set(T Options::*field, const T &value)
    {
        if (m_options.*field == value)
            return;
        const Options before = m_options;
        m_options.*field = value;
        Q_EMIT changed(before);
    }
    // Changes several at once with one `changed`.
    void setAll(const Options &options);

    // Reads the store in its fixed order, quietly (nothing is emitted), and pulls the values
    // the dialog's fields hold within their ranges into them. On a value that can't be read
    // the load stops there with SettingsError, the values not reached keeping their defaults.
    void load();
    // Whether the load got as far as "Font": a load that stopped before it leaves no font
    // chosen, not the default one.
    bool fontWasRead() const { return m_fontRead; }
    // Replaces the font position without `changed` (the start-up resolves it against the
    // installed families).
    void resolveFont(int index) { m_options.Font = index; }

    // Writes every value. The ports are the file-transfer endpoints' own (a port typed and
    // never confirmed is not kept), the connection values the session's. The last save
    // (`last`, at shutdown) ends the writing: later calls write nothing. Throws SettingsError
    // when the store can't be written.
    void save(const StoredConnectionState &connection, int portFS, int portFC, bool last = true);
    bool isSaved() const { return m_saved; }

Q_SIGNALS:
    // Any option changed; `before` is the whole record as it was.
    void changed(const Options &before);

private:
    Options m_options;
    StoredConnectionState m_connection;
    bool m_fontRead = false;
    bool m_saved = false;
};
