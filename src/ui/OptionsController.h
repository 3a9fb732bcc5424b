#pragma once

#include "settings/OptionTable.h"

#include <QObject>
#include <QStringList>

class ChatClient;
class OptionsReactions;
class ThemeEngine;
class UserOptions;

// Puts the user options into effect on the windows: at start-up, as if the user had set each
// loaded value in turn; later, whenever a value of the holder changes, whoever changed it.
// The chat client, which holds the options, loads and saves them and puts into effect what
// the session reacts to.
class OptionsController : public QObject {
    Q_OBJECT
public:
    // `themes` defaults to ThemeEngine::shared().
    OptionsController(ChatClient &client, OptionsReactions &reactions, ThemeEngine *themes = nullptr,
                      QObject *parent = nullptr);

    ChatClient &client() { return m_client; }
    UserOptions &values() { return m_values; }
    OptionsReactions &reactions() { return m_reactions; }
    ThemeEngine &themes() { return m_themes; }

    // The options as the client loaded them: the stored font resolved against the installed
    // families, and each value that differs from its default put into effect in the order of
    // the load, as a user edit would; the smile set, theme and font wait for completeStartup.
    void applyLoaded();
    // The start-up's last steps: the smile set, the theme (while "Использовать скин" is on),
    // the pane font and the private-chat layout.
    void completeStartup();
    // Writes the options while the program goes on ("Настройки" closed); a store that fails
    // is reported through the error display.
    void saveNow();

    // "OK": the endpoints' ports and both idle intervals.
    void confirm();

    // The three choosers' effects, also for "По умолчанию".
    void applySmileSet(const QString &text);
    void applyTheme(const QString &text);
    void applyFont(int index);

    // Every installed family sorted by name (case-insensitively), as at the first call: the
    // stored "Font" is a position in this list.
    static QStringList fontFamilies();
    // The position of the system's sans-serif family in that list (the font without a stored
    // value and the one "По умолчанию" chooses); -1 when no family in the list is one.
    static int systemSansFontIndex();

private:
    void changed(const Options &before);
    void react(option::Reaction reaction);

    ChatClient &m_client;
    UserOptions &m_values;
    OptionsReactions &m_reactions;
    ThemeEngine &m_themes;
};
