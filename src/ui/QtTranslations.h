#pragma once

#include <QTranslator>

class QCoreApplication;

// Qt's own texts (the file dialog, the standard buttons, the input dialog) in the program's
// language, whatever the desktop's: Qt's translations (qtbase_ru.qm) where they are
// installed, and the few texts they leave in English (the file dialog's "Folder"). Without
// the translations Qt's texts stay as they are, and nothing is reported. Lives as long as
// the application uses it.
class QtTranslations {
public:
    explicit QtTranslations(QCoreApplication &app);
    ~QtTranslations();
    QtTranslations(const QtTranslations &) = delete;
    QtTranslations &operator=(const QtTranslations &) = delete;

    // Whether Qt's translations were found.
    bool qtTranslationsLoaded() const { return m_qtLoaded; }

    // The texts Qt's translations of this version lack: context, source, Russian.
    class Supplement : public QTranslator {
    public:
        QString translate(const char *context, const char *sourceText, const char *disambiguation,
                          int n) const override;
        bool isEmpty() const override { return false; }
    };

private:
    Supplement m_supplement;
    QTranslator m_qt;
    bool m_qtLoaded = false;
};
