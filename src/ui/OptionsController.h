#pragma once

#include "settings/Options.h"

#include <QObject>
#include <QStringList>

class OptionsReactions;
class ThemeEngine;
class UserOptions;

// Puts the user options into effect: at start-up, as if the user had set each stored value
// in turn; later, whenever a value of the holder changes, whoever changed it. Also loads the
// holder at start-up and saves it at shutdown, reporting a store that fails through the
// reactions' error display.
class OptionsController : public QObject {
    Q_OBJECT
public:
    // `themes` defaults to ThemeEngine::shared().
    OptionsController(UserOptions &values, OptionsReactions &reactions, ThemeEngine *themes = nullptr,
                      QObject *parent = nullptr);

    UserOptions &values() { return m_values; }
    OptionsReactions &reactions() { return m_reactions; }
    ThemeEngine &themes() { return m_themes; }

    // Loads the holder. Each value that differs from its default takes effect in the order of
    // the load, as a user edit would; the smile set, theme and font wait for completeStartup.
    void loadStored();
    // The start-up's last steps: the smile set, the theme (while "Использовать скин" is on),
    // the pane font and the private-chat layout.
    void completeStartup();
    // Writes the holder; the endpoints' ports and the session's connection values go in.
    // saveAll is the last write, at shutdown; saveNow one while the program goes on.
    void saveAll();
    void saveNow();

    // What "OK" applies: the endpoints' ports and both idle intervals.
    void confirm();
    // The minutes of a field were retyped; the interval is set again even when the number
    // stayed the same, as every edit of the field does.
    void minutesEdited(int Options::*field, int minutes);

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
    void save(bool last);
    void reactBeforePorts(const Options &before);
    void reactAfterPorts(const Options &before);

    UserOptions &m_values;
    OptionsReactions &m_reactions;
    ThemeEngine &m_themes;
};
