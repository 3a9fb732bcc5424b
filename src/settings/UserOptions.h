#pragma once

#include "settings/Options.h"

#include <QObject>
#include <QString>

class SettingsStore;

// The user's options while the program runs: what "Настройки" edits and every part of the
// program reads. Loaded once at start-up and saved by their owner (the chat client); between
// load and save the values live here and nowhere else, whether or not the dialog was ever
// made. Whoever puts an option into effect listens here.
class UserOptions : public QObject {
    Q_OBJECT
public:
    explicit UserOptions(QObject *parent = nullptr);

    const Options &options() const { return m_options; }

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
    // A number typed into its field: set as above; when it is the number the field held, an
    // option that reacts to every edit (an idle interval) is put into effect again.
    void edit(int Options::*field, int value);
    // "OK" of "Настройки": what waits for it (the endpoints' ports) and what it applies once
    // more (the idle intervals) is put into effect.
    void confirm() { Q_EMIT confirmed(); }

    // Reads the store in the table's order, quietly (nothing is emitted), and pulls the values
    // that a slider or a limited field holds within their ranges. On a value that can't be
    // read the load stops there with its failure, the values not reached keeping their
    // defaults.
    platform::Result<> load(SettingsStore &store);
    // Whether the load got as far as "Font": a load that stopped before it leaves no font
    // chosen, not the default one.
    bool fontWasRead() const { return m_fontRead; }
    // Replaces the font position without `changed` (the start-up resolves it against the
    // installed families).
    void resolveFont(int index) { m_options.Font = index; }

Q_SIGNALS:
    // Any option changed; `before` is the whole record as it was.
    void changed(const Options &before);
    // The option of this row of the table was typed again unchanged.
    void retyped(int row);
    void confirmed();

private:
    Options m_options;
    bool m_fontRead = false;
};
