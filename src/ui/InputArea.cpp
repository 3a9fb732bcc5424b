#include "ui/InputArea.h"

#include "ui/CompactBars.h"
#include "conversation/SmileCodes.h"
#include "conversation/SmileInsert.h"
#include "conversation/TextTransforms.h"
#include "desktop/KeyboardLayout.h"
#include "protocol/Sending.h"
#include "ui/ThemeEngine.h"
#include "ui/InputBox.h"
#include "ui/SmilePictures.h"
#include "ui/UiParts.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A one-colour picture drawn in the theme's text colour, so that it reads on dark themes too.
QIcon glyph(const char *name)
{
    return ThemeEngine::glyphIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
}

} // namespace

InputArea::InputArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelInput"));
    setFixedHeight(100);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(4, 0, 4, 4);
    col->setSpacing(2);

    auto *bars = new QHBoxLayout;
    bars->setSpacing(0);
    auto bar = [this](const char *name) {
        auto *t = new QToolBar(this);
        t->setObjectName(QLatin1String(name));
        t->setIconSize(QSize(16, 16));
        t->setMovable(false);
        t->setFloatable(false);
        // The small bars keep their width; only the emoticon bar folds into its
        // extension menu when the window is made narrow.
        t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return t;
    };
    auto act = [](QToolBar *t, const char *name, const QString &hint, const QIcon &icon) {
        QAction *a = t->addAction(icon, hint);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        return a;
    };
    // A bar too narrow for its buttons shows the rest behind an arrow button, which is named
    // for screen readers like every other.
    const auto nameBar = [](QToolBar *t, const QString &name) {
        t->setAccessibleName(name);
        if (auto *more = t->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"))) {
            more->setAccessibleName(QStringLiteral("Другие кнопки: ") + name);
            more->setToolTip(QStringLiteral("Другие кнопки"));
        }
    };
    editBar = bar("ToolBarEdit");
    addLineAction = act(editBar, "Addline1", QStringLiteral("Добавить строку"), uiparts::icon("addline"));
    editBar->addSeparator();
    quoteAction = act(editBar, "ToolButton21", QStringLiteral("Цитировать"), uiparts::icon("quote"));
    editBar->addSeparator();
    translitAction = act(editBar, "ToolButton26", QStringLiteral("Транслит"), uiparts::icon("translit"));
    recodeAction = act(editBar, "ToolButton25", QStringLiteral("Перекодировать"), uiparts::icon("recode"));
    bars->addWidget(editBar);

    smileBar = bar("ToolBar1");
    for (int i = 0; i < SmileCodes::Count; ++i)
        smileActions << nullptr;
    for (int index : SmileCodes::toolBarOrder()) {
        const SmileCode &c = SmileCodes::at(index);
        QAction *a = smileBar->addAction(c.hint.toString());
        a->setObjectName(QString(c.action));
        a->setToolTip(c.hint.toString());
        connect(a, &QAction::triggered, this, [this, index] { insertSmile(index); });
        smileActions[index] = a;
    }
    smileBar->setEnabled(false);
    smileBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bars->addWidget(smileBar);

    styleBar = bar("ToolBarStyle");
    boldAction = act(styleBar, "actBold", QStringLiteral("Жирный"), glyph("bold"));
    italicAction = act(styleBar, "actItalic", QStringLiteral("Курсив"), glyph("italic"));
    underlineAction = act(styleBar, "actUnderline", QStringLiteral("Подчеркнутый"), glyph("underline"));
    for (QAction *a : {boldAction, italicAction, underlineAction})
        a->setCheckable(true);
    bars->addWidget(styleBar);

    paneBar = bar("ToolBarPane");
    findAction = act(paneBar, "ToolButton22", QStringLiteral("Поиск в тексте"), uiparts::icon("find"));
    clearAction = act(paneBar, "ToolButton20", QStringLiteral("Очистить разговор"), uiparts::icon("clear"));
    bars->addWidget(paneBar);
    bars->addStretch(1);
    nameBar(editBar, QStringLiteral("Правка"));
    nameBar(smileBar, QStringLiteral("Смайлы"));
    nameBar(styleBar, QStringLiteral("Стиль текста"));
    nameBar(paneBar, QStringLiteral("Разговор"));
    m_compactBars = new CompactBars(this);
    for (QToolBar *t : {editBar, styleBar, paneBar})
        m_compactBars->add(t, 1);
    // The emoticons' pictures fill their buttons.
    m_compactBars->add(smileBar, 0);
    col->addLayout(bars);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    auto *langs = new QVBoxLayout;
    langs->setSpacing(2);
    russianButton = uiparts::toolButton(this, "sSpeedButton8", QStringLiteral("Переключиться на русский язык"), "lang_ru");
    englishButton = uiparts::toolButton(this, "sSpeedButton9", QStringLiteral("Переключиться на английский язык"), "lang_en");
    // The buttons show the input language and never change it by themselves: a click asks
    // for a language, and what is down afterwards is the language in force.
    for (QToolButton *b : {russianButton, englishButton}) {
        b->setCheckable(true);
        b->setIconSize(QSize(22, 16));
        langs->addWidget(b);
    }
    showLayout(platform::KeyboardLayout::russian());
    langs->addStretch(1);
    row->addLayout(langs);
    input = new InputBox(this);
    input->setObjectName(QStringLiteral("Edit1"));
    input->setAccessibleName(QStringLiteral("Сообщение"));
    input->setToolTip(characterCountHint(QString()));
    row->addWidget(input, 1);
    sendButton = new QPushButton(QStringLiteral("Отправить"), this);
    sendButton->setObjectName(QStringLiteral("Button1"));
    sendButton->setIcon(uiparts::icon("send"));
    sendButton->setMinimumWidth(90);
    sendButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(sendButton);
    col->addLayout(row, 1);

    connect(addLineAction, &QAction::triggered, this, &InputArea::addLine);
    connect(input, &InputBox::addLineRequested, this, &InputArea::addLine);
    connect(quoteAction, &QAction::triggered, this, &InputArea::quoteText);
    connect(translitAction, &QAction::triggered, this, &InputArea::transliterate);
    connect(recodeAction, &QAction::triggered, this, &InputArea::recode);
    connect(input, &QPlainTextEdit::textChanged, this,
            [this] { input->setToolTip(characterCountHint(input->toPlainText())); });
}

void InputArea::enableTools()
{
    for (QAction *a : smileActions)
        if (a)
            a->setEnabled(true);
    for (QAction *a : {boldAction, italicAction, underlineAction, addLineAction, clearAction, findAction, recodeAction})
        a->setEnabled(true);
}

void InputArea::insertSmile(int index)
{
    const QTextCursor cur = input->textCursor();
    const SmileInsertion r = ::insertSmile(input->toPlainText(), cur.selectionStart(),
                                           cur.selectionEnd() - cur.selectionStart(), index);
    if (r.changed)
        input->setPlainText(r.text);
    QTextCursor c = input->textCursor();
    c.setPosition(r.selectionStart);
    c.setPosition(r.selectionStart + r.selectionLength, QTextCursor::KeepAnchor);
    input->setTextCursor(c);
}

void InputArea::bindKeyboardLayout(platform::KeyboardLayout *layout)
{
    m_layout = layout;
    const auto ask = [this](const QString &name) {
        m_layout->activate(name);
        // Also when nothing changed: the click must not leave its own button's state behind.
        showLayout(m_layout->activeLayout());
    };
    connect(russianButton, &QToolButton::clicked, this, [ask] { ask(platform::KeyboardLayout::russian()); });
    connect(englishButton, &QToolButton::clicked, this, [ask] { ask(platform::KeyboardLayout::english()); });
    connect(layout, &platform::KeyboardLayout::activeLayoutChanged, this, &InputArea::showLayout);
    showLayout(layout->activeLayout());
}

bool InputArea::englishActive() const
{
    return m_layout ? m_layout->isEnglish() : englishButton->isChecked();
}

// English for the US layout; Russian for any other, a group that is neither included.
void InputArea::showLayout(const QString &layoutName)
{
    const bool english = layoutName == platform::KeyboardLayout::english();
    englishButton->setChecked(english);
    russianButton->setChecked(!english);
}

void InputArea::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        m_compactBars->followApplicationStyle();
}

void InputArea::addLine() { input->addLine(); }

void InputArea::quoteText() { input->quoteText(); }

void InputArea::transliterate() { input->transformText(CharacterTable::Transliteration); }

void InputArea::recode()
{
    input->transformText(recodeTable(englishActive()));
}

void InputArea::chooseSmileSet(const QString &setName, SmilePictureSource &smiles)
{
    if (setName == QStringLiteral("Не использовать")) {
        smileBar->hide();
        return;
    }
    if (!smiles.choose(setName))
        return;
    for (int i = 0; i < smileActions.size(); ++i)
        if (smileActions[i])
            smileActions[i]->setIcon(QIcon(QPixmap::fromImage(smiles.picture(i))));
    smileBar->setIconSize(smiles.pictureSize());
    smileBar->show();
}
