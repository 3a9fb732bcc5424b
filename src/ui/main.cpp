#include "ui/main.h"

#include "conversation/HistoryFile.h"
#include "conversation/SmileCodes.h"
#include "conversation/SmileInsert.h"
#include "filetransfer/UdpEndpoints.h"
#include "platform/Pause.h"
#include "platform/HostInfo.h"
#include "platform/ProgramFolder.h"
#include "protocol/ChatSocket.h"
#include "protocol/Errors.h"
#include "roster/ChatBan.h"
#include "roster/Presence.h"
#include "roster/RosterModel.h"
#include "roster/RosterRules.h"
#include "roster/StatusPictures.h"
#include "settings/SettingsStore.h"
#include "ui/AboutChatForm.h"
#include "ui/AnketaForm.h"
#include "ui/ConversationLog.h"
#include "ui/InfoForm.h"
#include "ui/InputBox.h"
#include "ui/NewsForm.h"
#include "ui/OptionsForm.h"
#include "ui/PrivateMForm.h"
#include "ui/RosterView.h"
#include "ui/SmilePictures.h"
#include "directory/Mirrors.h"
#include "ui/conn.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

quint16 TForm1::sideConnectionPort = 911;

// The pictures live in the static UI library; a reference keeps the linker from dropping them.
static void initUiResources() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr int kMinWidth = 580;
constexpr int kMinHeight = 465;

QIcon icon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))); }

QAction *menuAction(QMenu *menu, const char *objectName, const QString &text, const char *iconName = nullptr)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QLatin1String(objectName));
    if (iconName)
        a->setIcon(icon(iconName));
    return a;
}

QToolButton *toolButton(QWidget *parent, const char *objectName, const QString &hint, const char *iconName)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(objectName));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(icon(iconName));
    b->setAutoRaise(true);
    return b;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    initUiResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Zarnik Client 1.7.7"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app48.png")));
    setMinimumSize(kMinWidth, kMinHeight);
    // Stay-on-top is the created style; the options may release it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    m_roster = nullptr;
    m_smiles = std::make_unique<SmilePictureSource>();
    m_sound = platform::createSoundPlayer([] { QApplication::beep(); });
    m_udp = std::make_unique<UdpEndpoints>(this);

    ClientSocket1 = new ChatSocket(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    ClientSocket2 = new ChatSocket(this);
    ClientSocket2->setObjectName(QStringLiteral("ClientSocket2"));

    buildMenus();
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTopPanel();
    column->addWidget(Panel1);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(buildConversationArea());
    splitter->addWidget(buildUserList());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    column->addWidget(splitter, 1);

    PanelSendFile = new QFrame(central);
    PanelSendFile->setObjectName(QStringLiteral("PanelSendFile"));
    PanelSendFile->setFixedHeight(41);
    PanelSendFile->hide();
    column->addWidget(PanelSendFile);
    column->addWidget(buildInputArea());
    buildStatusStrip();
    column->addWidget(Panel3);
    setCentralWidget(central);

    buildTimers();
    m_ban = std::make_unique<ChatBan>(m_state);
    wireConnections();

    // Creation, part one: who we are on the network.
    const platform::LocalHost local = platform::resolveLocalHost();
    m_state.HostName = local.hostName;
    m_state.Address = local.address;
    m_state.Id = QStringLiteral("0");

    // Part two: the stored values of the main window.
    loadState();

    // Part three.
    EnableSmiles();
    m_messageFont.setFontFamilies({QStringLiteral("Tahoma")});
    m_messageFont.setFontPointSize(8);
    m_state.ClientKind = wire::kClientKind.toString();
    m_state.EmptySends = 0;
    m_state.BanLength = 0;
    LabelInformation->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
}

TForm1::~TForm1() = default;

void TForm1::attachWindows(TOptionsF *options, TAboutChatF *about, TInfoF *info, TAnketaF *anketa,
                           TPrivateMF *popup, TNewsF *news)
{
    m_options = options;
    m_about = about;
    m_info = info;
    m_anketa = anketa;
    m_popup = popup;
    m_news = news;
}

void TForm1::setSoundPlayer(std::unique_ptr<platform::SoundPlayer> player) { m_sound = std::move(player); }

Options TForm1::options() const { return m_options ? m_options->current() : m_fallbackOptions; }

// ---------------------------------------------------------------------------------------
// Building the window

void TForm1::buildMenus()
{
    QMenu *chat = menuBar()->addMenu(QStringLiteral("Чат"));
    chat->setObjectName(QStringLiteral("Chat1"));
    Connect1 = menuAction(chat, "Connect1", QStringLiteral("Подключиться"), "connect");
    Disconnect1 = menuAction(chat, "Disconnect1", QStringLiteral("Отключиться"), "disconnect");
    chat->addSeparator();
    Status1 = chat->addMenu(QStringLiteral("Статус"));
    Status1->setObjectName(QStringLiteral("Status1"));
    chat->addSeparator();
    Information1 = menuAction(chat, "Information1", QStringLiteral("Сведения"), "info");
    chat->addSeparator();
    Exit1 = menuAction(chat, "Exit1", QStringLiteral("Выйти"), "exit");

    PopupMenuStatus = new QMenu(this);
    PopupMenuStatus->setObjectName(QStringLiteral("PopupMenuStatus"));
    for (const StatusCommand &c : statusCommands()) {
        if (c.separatorBefore)
            PopupMenuStatus->addSeparator();
        QAction *drop = PopupMenuStatus->addAction(StatusPictures::icon(c.image), c.caption);
        drop->setObjectName(c.dropDownHandler.chopped(5));
        connect(drop, &QAction::triggered, this, [this, c] { applyStatus(c.status, c.image); });
        if (!c.mainMenuHandler.isEmpty()) {
            QAction *main = Status1->addAction(StatusPictures::icon(c.image), c.caption);
            main->setObjectName(QStringLiteral("Status1_") + c.mainMenuHandler.chopped(5));
            connect(main, &QAction::triggered, this, [this, c] { applyStatus(c.status, c.image); });
        }
    }

    QMenu *contact = menuBar()->addMenu(QStringLiteral("Контакт"));
    contact->setObjectName(QStringLiteral("Contact1"));
    Write1 = menuAction(contact, "Write1", QStringLiteral("Написать пользователю"), "write");
    CopyNick1 = menuAction(contact, "CopyNick1", QStringLiteral("Скопировать ник"), "copy");
    SendFile1 = menuAction(contact, "SendFile1", QStringLiteral("Отправить файл"), "sendfile");
    Ignor1 = menuAction(contact, "Ignor1", QStringLiteral("Игнорировать"), "ignore");
    contact->addSeparator();
    Anketa1 = menuAction(contact, "Anketa1", QStringLiteral("Анкета..."), "profile");
    // File transfer arrives in a later version of the window.
    SendFile1->setEnabled(false);

    QMenu *functions = menuBar()->addMenu(QStringLiteral("Функции"));
    functions->setObjectName(QStringLiteral("Functions1"));
    ChangeNick1 = menuAction(functions, "ChangeNick1", QStringLiteral("Именить свой ник..."), "changenick");
    functions->addSeparator();
    translit1 = menuAction(functions, "translit1", QStringLiteral("Транслит"), "translit");
    Code1 = menuAction(functions, "Code1", QStringLiteral("Перекодировать"), "recode");
    Citirovat1 = menuAction(functions, "Citirovat1", QStringLiteral("Цитировать"), "quote");
    functions->addSeparator();
    Find1 = menuAction(functions, "Find1", QStringLiteral("Поиск..."), "find");
    Clear1 = menuAction(functions, "Clear1", QStringLiteral("Очистить"), "clear");
    functions->addSeparator();
    Settings1 = menuAction(functions, "Settings1", QStringLiteral("Настройки..."), "settings");

    QMenu *help = menuBar()->addMenu(QStringLiteral("Помощь"));
    help->setObjectName(QStringLiteral("Help1"));
    N33 = menuAction(help, "N33", QStringLiteral("Разработчик"));
    Zarnik1 = menuAction(help, "Zarnik1", QStringLiteral("Домашняя страница"));
    help->addSeparator();
    About1 = menuAction(help, "About1", QStringLiteral("О программе..."), "about");
    About1->setShortcut(QKeySequence(Qt::Key_F1));
    About1->setShortcutContext(Qt::WindowShortcut);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *n21 = PopupMenu1->addAction(icon("write"), QStringLiteral("Написать пользователю"));
    n21->setObjectName(QStringLiteral("N21"));
    QFont bold = n21->font();
    bold.setBold(true);
    n21->setFont(bold);
    PopupMenu1->setDefaultAction(n21);
    PopupMenu1->addSeparator();
    QAction *n1 = PopupMenu1->addAction(icon("copy"), QStringLiteral("Скопировать ник"));
    n1->setObjectName(QStringLiteral("N1"));
    QAction *n3 = PopupMenu1->addAction(icon("ignore"), QStringLiteral("Игнорировать"));
    n3->setObjectName(QStringLiteral("N3"));
    PopupMenu1->addSeparator();
    QAction *n29 = PopupMenu1->addAction(icon("sendfile"), QStringLiteral("Отправить файл"));
    n29->setObjectName(QStringLiteral("N29"));
    n29->setEnabled(false);
    PopupMenu1->addSeparator();
    QAction *n2 = PopupMenu1->addAction(icon("profile"), QStringLiteral("Информация"));
    n2->setObjectName(QStringLiteral("N2"));
    connect(n21, &QAction::triggered, this, &TForm1::N21Click);
    connect(n1, &QAction::triggered, this, &TForm1::N1Click);
    connect(n3, &QAction::triggered, this, &TForm1::N3Click);
    connect(n2, &QAction::triggered, this, &TForm1::N2Click);
}

void TForm1::buildTopPanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(74);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(4, 2, 4, 2);
    auto big = [this, row](const char *name, const QString &text, const char *iconName) {
        auto *b = new QPushButton(Panel1);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setIcon(icon(iconName));
        b->setIconSize(QSize(32, 32));
        b->setFlat(true);
        b->setMinimumWidth(82);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: center; padding-top: 2px; }"));
        row->addWidget(b);
        return b;
    };
    Button2 = big("Button2", QStringLiteral("Подключиться"), "connect32");
    Button3 = big("Button3", QStringLiteral("Отключиться"), "disconnect32");
    sSpeedButton7 = big("sSpeedButton7", QStringLiteral("Сведения"), "info32");
    sSpeedButton3 = big("sSpeedButton3", QStringLiteral("Настройки"), "settings32");
    sSpeedButton1 = big("sSpeedButton1", QStringLiteral("Информация"), "about32");
    sSpeedButton4 = big("sSpeedButton4", QStringLiteral("Выход"), "exit32");
    row->addStretch(1);
    Button3->setEnabled(false);
    Panel1->hide();
}

QWidget *TForm1::buildConversationArea()
{
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("PanelChat"));
    auto *col = new QVBoxLayout(area);
    col->setContentsMargins(4, 4, 2, 2);
    col->setSpacing(3);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    SpeedButtonStatus = new QToolButton(area);
    SpeedButtonStatus->setObjectName(QStringLiteral("SpeedButtonStatus"));
    SpeedButtonStatus->setToolTip(QStringLiteral("Статус"));
    SpeedButtonStatus->setAccessibleName(QStringLiteral("Статус"));
    SpeedButtonStatus->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButtonStatus->setPopupMode(QToolButton::InstantPopup);
    SpeedButtonStatus->setMenu(PopupMenuStatus);
    SpeedButtonStatus->setAutoRaise(true);
    SpeedButtonStatus->setMinimumWidth(120);
    setStatusButton(wire::kStatusOffline.toString(), 3);
    SpeedButtonStatus->setEnabled(false);
    header->addWidget(SpeedButtonStatus);

    BanImage = new QLabel(area);
    BanImage->setObjectName(QStringLiteral("BanImage"));
    BanImage->setToolTip(QStringLiteral("У вас бан чата"));
    BanImage->setAccessibleName(QStringLiteral("У вас бан чата"));
    BanImage->setPixmap(QPixmap(QStringLiteral(":/icons/ban.png")));
    BanImage->hide();
    header->addWidget(BanImage);
    ProgressBarBan = new QProgressBar(area);
    ProgressBarBan->setObjectName(QStringLiteral("ProgressBarBan"));
    ProgressBarBan->setToolTip(QStringLiteral("Время бана"));
    ProgressBarBan->setAccessibleName(QStringLiteral("Время бана"));
    ProgressBarBan->setTextVisible(false);
    ProgressBarBan->setFixedSize(110, 12);
    ProgressBarBan->hide();
    header->addWidget(ProgressBarBan);
    header->addStretch(1);

    LabelNick = new QLabel(area);
    LabelNick->setObjectName(QStringLiteral("LabelNick"));
    LabelNick->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont nickFont = LabelNick->font();
    nickFont.setBold(true);
    LabelNick->setFont(nickFont);
    LabelNick->setToolTip(QStringLiteral("Двойной щелчок открывает «Сведения»"));
    LabelNick->installEventFilter(this);
    LabelNick->hide();
    header->addWidget(LabelNick);
    ChangeNick = toolButton(area, "ChangeNick", QStringLiteral("Изменить ник"), "changenick");
    ChangeNick->setEnabled(false);
    header->addWidget(ChangeNick);
    col->addLayout(header);

    PageControl1 = new QTabWidget(area);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    Memo1 = new ConversationLog(PageControl1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    MemoPrivate = new ConversationLog(PageControl1);
    MemoPrivate->setObjectName(QStringLiteral("MemoPrivate"));
    PageControl1->addTab(Memo1, QStringLiteral("Общий чат"));
    PageControl1->addTab(MemoPrivate, QStringLiteral("Личный чат"));
    PageControl1->tabBar()->hide();
    col->addWidget(PageControl1, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(4);
    WriteImage = new QLabel(area);
    WriteImage->setObjectName(QStringLiteral("WriteImage"));
    WriteImage->setPixmap(QPixmap(QStringLiteral(":/icons/typing.png")));
    WriteImage->hide();
    footer->addWidget(WriteImage);
    LabelWrite = new QLabel(area);
    LabelWrite->setObjectName(QStringLiteral("LabelWrite"));
    LabelWrite->hide();
    footer->addWidget(LabelWrite);
    footer->addStretch(1);
    LabelInformation = new QLabel(QStringLiteral("Фаны LineAge II"), area);
    LabelInformation->setObjectName(QStringLiteral("LabelInformation"));
    QFont infoFont = LabelInformation->font();
    infoFont.setBold(true);
    LabelInformation->setFont(infoFont);
    LabelInformation->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelInformation->setCursor(Qt::PointingHandCursor);
    footer->addWidget(LabelInformation);
    col->addLayout(footer);
    return area;
}

QWidget *TForm1::buildUserList()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelUsers"));
    panel->setMinimumWidth(187);
    panel->setMaximumWidth(250);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(2, 4, 4, 2);
    col->setSpacing(3);
    auto *header = new QHBoxLayout;
    auto *picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("ImageUsers"));
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/users32.png")));
    picture->setFixedSize(32, 32);
    header->addWidget(picture);
    auto *title = new QLabel(QStringLiteral("Список пользователей"), panel);
    title->setObjectName(QStringLiteral("LabelUsers"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    header->addWidget(title, 1);
    col->addLayout(header);

    ListView1 = new RosterView(panel);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_roster = &ListView1->roster();
    ListView1->setCaption(RosterModel::caption(0));
    col->addWidget(ListView1, 1);

    CheckBox1 = new QCheckBox(QStringLiteral("Личное сообщение"), panel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setToolTip(QStringLiteral("Позволяет отправить приватное сообщение выбранному пользователю"));
    col->addWidget(CheckBox1);
    return panel;
}

QWidget *TForm1::buildInputArea()
{
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("PanelInput"));
    area->setFixedHeight(100);
    auto *col = new QVBoxLayout(area);
    col->setContentsMargins(4, 0, 4, 4);
    col->setSpacing(2);

    auto *bars = new QHBoxLayout;
    bars->setSpacing(0);
    auto bar = [area](const char *name) {
        auto *t = new QToolBar(area);
        t->setObjectName(QLatin1String(name));
        t->setIconSize(QSize(16, 16));
        t->setMovable(false);
        t->setFloatable(false);
        t->setStyleSheet(QStringLiteral("QToolBar { border: 0px; spacing: 0px; padding: 0px; }"
                                        "QToolButton { padding: 1px; margin: 0px; }"));
        // The small bars keep their width; only the emoticon bar folds into its
        // extension menu when the window is made narrow.
        t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return t;
    };
    auto act = [this](QToolBar *t, const char *name, const QString &hint, const char *iconName) {
        QAction *a = t->addAction(icon(iconName), hint);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        return a;
    };
    ToolBarEdit = bar("ToolBarEdit");
    Addline1 = act(ToolBarEdit, "Addline1", QStringLiteral("Добавить строку"), "addline");
    ToolBarEdit->addSeparator();
    ToolButton21 = act(ToolBarEdit, "ToolButton21", QStringLiteral("Цитировать"), "quote");
    ToolBarEdit->addSeparator();
    ToolButton26 = act(ToolBarEdit, "ToolButton26", QStringLiteral("Транслит"), "translit");
    ToolButton25 = act(ToolBarEdit, "ToolButton25", QStringLiteral("Перекодировать"), "recode");
    bars->addWidget(ToolBarEdit);

    ToolBar1 = bar("ToolBar1");
    for (int i = 0; i < SmileCodes::Count; ++i)
        smileActions << nullptr;
    for (int index : SmileCodes::toolBarOrder()) {
        const SmileCode &c = SmileCodes::at(index);
        QAction *a = ToolBar1->addAction(c.hint.toString());
        a->setObjectName(QString(c.action));
        a->setToolTip(c.hint.toString());
        connect(a, &QAction::triggered, this, [this, index] { InsertSmile(index); });
        smileActions[index] = a;
    }
    ToolBar1->setEnabled(false);
    ToolBar1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: 0px; spacing: 0px; padding: 0px; }"
                                           "QToolButton { padding: 0px; margin: 0px; }"));
    bars->addWidget(ToolBar1);

    ToolBarStyle = bar("ToolBarStyle");
    actBold = act(ToolBarStyle, "actBold", QStringLiteral("Жирный"), "bold");
    actItalic = act(ToolBarStyle, "actItalic", QStringLiteral("Курсив"), "italic");
    actUnderline = act(ToolBarStyle, "actUnderline", QStringLiteral("Подчеркнутый"), "underline");
    for (QAction *a : {actBold, actItalic, actUnderline})
        a->setCheckable(true);
    bars->addWidget(ToolBarStyle);

    ToolBarPane = bar("ToolBarPane");
    ToolButton22 = act(ToolBarPane, "ToolButton22", QStringLiteral("Поиск в тексте"), "find");
    ToolButton20 = act(ToolBarPane, "ToolButton20", QStringLiteral("Очистить разговор"), "clear");
    bars->addWidget(ToolBarPane);
    bars->addStretch(1);
    col->addLayout(bars);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    auto *langs = new QVBoxLayout;
    langs->setSpacing(2);
    sSpeedButton8 = toolButton(area, "sSpeedButton8", QStringLiteral("Переключиться на русский язык"), "lang_ru");
    sSpeedButton9 = toolButton(area, "sSpeedButton9", QStringLiteral("Переключиться на английский язык"), "lang_en");
    for (QToolButton *b : {sSpeedButton8, sSpeedButton9}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setIconSize(QSize(22, 16));
        langs->addWidget(b);
    }
    sSpeedButton8->setChecked(true);
    langs->addStretch(1);
    row->addLayout(langs);
    Edit1 = new InputBox(area);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Сообщение"));
    Edit1->setToolTip(characterCountHint(QString()));
    row->addWidget(Edit1, 1);
    Button1 = new QPushButton(QStringLiteral("Отправить"), area);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setIcon(icon("send"));
    Button1->setMinimumWidth(90);
    Button1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(Button1);
    col->addLayout(row, 1);
    return area;
}

void TForm1::buildStatusStrip()
{
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(Panel3);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(new QLabel(QStringLiteral("Статус:"), Panel3));
    LabelStatus = new QLabel(Panel3);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    QFont f = LabelStatus->font();
    f.setBold(true);
    LabelStatus->setFont(f);
    row->addWidget(LabelStatus, 1);
    ProgressBar1 = new QProgressBar(Panel3);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setFixedWidth(150);
    ProgressBar1->setTextVisible(false);
    row->addWidget(ProgressBar1);
    Panel3->hide();
}

void TForm1::buildTimers()
{
    auto timer = [this](const char *name, int ms) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    Timer1 = timer("Timer1", 100);
    TimerCheck = timer("TimerCheck", 100);
    TimerOnline = timer("TimerOnline", 60000);
    TimerAutoConnect = timer("TimerAutoConnect", 5000);
    TimerAutoAway = timer("TimerAutoAway", autoIntervalMs(10));
    TimerAutoNA = timer("TimerAutoNA", autoIntervalMs(20));
    TimerBan = timer("TimerBan", ChatBan::kTickMs);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(TimerCheck, &QTimer::timeout, this, &TForm1::TimerCheckTimer);
    connect(TimerOnline, &QTimer::timeout, this, &TForm1::TimerOnlineTimer);
    connect(TimerAutoConnect, &QTimer::timeout, this, &TForm1::TimerAutoConnectTimer);
    connect(TimerAutoAway, &QTimer::timeout, this, &TForm1::TimerAutoAwayTimer);
    connect(TimerAutoNA, &QTimer::timeout, this, &TForm1::TimerAutoNATimer);
    connect(TimerBan, &QTimer::timeout, this, &TForm1::TimerBanTimer);
    Timer1->start();
    TimerCheck->start();
}

void TForm1::wireConnections()
{
    connect(Connect1, &QAction::triggered, this, &TForm1::Button2Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Disconnect1, &QAction::triggered, this, &TForm1::Button3Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    connect(sSpeedButton4, &QPushButton::clicked, this, &QWidget::close);
    connect(Information1, &QAction::triggered, this, &TForm1::sSpeedButton7Click);
    connect(sSpeedButton7, &QPushButton::clicked, this, &TForm1::sSpeedButton7Click);
    connect(Settings1, &QAction::triggered, this, &TForm1::sSpeedButton3Click);
    connect(sSpeedButton3, &QPushButton::clicked, this, &TForm1::sSpeedButton3Click);
    connect(About1, &QAction::triggered, this, &TForm1::sSpeedButton1Click);
    connect(sSpeedButton1, &QPushButton::clicked, this, &TForm1::sSpeedButton1Click);
    connect(Write1, &QAction::triggered, this, &TForm1::N21Click);
    connect(CopyNick1, &QAction::triggered, this, &TForm1::N1Click);
    connect(Ignor1, &QAction::triggered, this, &TForm1::N3Click);
    connect(Anketa1, &QAction::triggered, this, &TForm1::N2Click);
    connect(ChangeNick1, &QAction::triggered, this, &TForm1::ChangeNickClick);
    connect(ChangeNick, &QToolButton::clicked, this, &TForm1::ChangeNickClick);
    connect(N33, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(mirrors::baseAddresses()[0])); });
    connect(Zarnik1, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(mirrors::baseAddresses()[3])); });
    connect(Find1, &QAction::triggered, this, [this] { Memo1->findText(); });
    connect(ToolButton22, &QAction::triggered, this, [this] { Memo1->findText(); });
    connect(Clear1, &QAction::triggered, this, [this] { Memo1->clearLog(); });
    connect(ToolButton20, &QAction::triggered, this, [this] { Memo1->clearLog(); });
    connect(Addline1, &QAction::triggered, this, &TForm1::Addline1Click);
    connect(actBold, &QAction::toggled, this, [this](bool on) { m_messageFont.setFontWeight(on ? QFont::Bold : QFont::Normal); });
    connect(actItalic, &QAction::toggled, this, [this](bool on) { m_messageFont.setFontItalic(on); });
    connect(actUnderline, &QAction::toggled, this, [this](bool on) { m_messageFont.setFontUnderline(on); });

    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        PopupMenu1->popup(ListView1->viewport()->mapToGlobal(p));
    });
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &TForm1::N21Click);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Edit1, &InputBox::sendRequested, this, &TForm1::Button1Click);
    connect(Edit1, &InputBox::keyWentDown, this, &TForm1::Edit1KeyDown);
    connect(Edit1, &InputBox::addLineRequested, this, &TForm1::Addline1Click);
    connect(Edit1, &QPlainTextEdit::textChanged, this, &TForm1::Edit1Change);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);

    for (ConversationLog *pane : {Memo1, MemoPrivate}) {
        pane->setLineLimit([this] { return options().CountMessages; });
        connect(pane, &ConversationLog::linkActivated, this, [](const QString &url) {
            QDesktopServices::openUrl(QUrl::fromUserInput(url));
        });
        connect(pane, &ConversationLog::keyWentDown, this, [this](int key) {
            if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
                Edit1->setFocus();
        });
    }

    connect(ClientSocket1, &ChatSocket::lookup, this, &TForm1::ClientSocket1Lookup);
    connect(ClientSocket1, &ChatSocket::connecting, this, &TForm1::ClientSocket1Connecting);
    connect(ClientSocket1, &ChatSocket::connected, this, &TForm1::ClientSocket1Connect);
    connect(ClientSocket1, &ChatSocket::errorOccurred, this, &TForm1::ClientSocket1Error);
    connect(ClientSocket1, &ChatSocket::disconnected, this, &TForm1::ClientSocket1Disconnect);
    connect(ClientSocket1, &ChatSocket::unitReceived, this, &TForm1::ClientSocket1Read);
    connect(ClientSocket2, &ChatSocket::unitReceived, this, &TForm1::ClientSocket2Read);
    // The side connection has no error handling of its own: the top-level display reports it.
    connect(ClientSocket2, &ChatSocket::errorOccurred, this, [this](int code) {
        topLevelError(QStringLiteral("Asynchronous socket error %1").arg(code));
    });
}

void TForm1::loadState()
{
    MainWindowValues v;
    try {
        SettingsStore store;
        loadMainWindowValues(store, v);
    } catch (const SettingsError &e) {
        // Values not reached keep their initial ones; the error is shown once the loop runs.
        QTimer::singleShot(0, this, [this, text = e.text] { topLevelError(text); });
    }
    CheckBox1->setChecked(v.Private);
    setGeometry(v.Left, v.Top, std::max(v.Width, kMinWidth), std::max(v.Height, kMinHeight));
    m_state.BanCount = v.IG;
    if (v.Page == 0 || v.Page == 1)
        PageControl1->setCurrentIndex(v.Page);
}

void TForm1::saveState()
{
    MainWindowValues v;
    v.Private = CheckBox1->isChecked();
    const QRect g = geometry();
    v.Height = g.height();
    v.Width = g.width();
    v.Left = g.left();
    v.Top = g.top();
    v.IG = m_state.BanCount;
    v.Page = PageControl1->currentIndex();
    try {
        SettingsStore store;
        saveMainWindowValues(store, v);
        store.close();
    } catch (const SettingsError &e) {
        topLevelError(e.text);
    }
}

// ---------------------------------------------------------------------------------------
// Connection lifecycle

void TForm1::Button2Click()
{
    auto dialog = std::make_unique<TForm2>(this, [this] { ClientSocket1->close(); },
                                           [this](const QString &t) { topLevelError(t); });
    const int result = connectDialogHook ? connectDialogHook(*dialog) : dialog->exec();
    const QString host = dialog->hostText();
    const QString portText = dialog->portText();
    m_state.Nick = dialog->nickText();
    m_state.Version = wire::kClientVersion.toString();
    LabelNick->setText(m_state.Nick);
    if (m_info) {
        m_info->setNick(m_state.Nick);
        m_info->setConnection(host, portText);
    }
    // The dialog is gone (its fields stored) before anything of the connection starts, so
    // a refusal of the port below comes after the dialog, not inside its lifetime.
    dialog.reset();
    if (result != QDialog::Accepted)
        return;

    const auto port = wire::parseDecimal(portText);
    if (!port || *port < 0 || *port > 65535) {
        // The buttons stay as they were: nothing is connecting.
        topLevelError(wire::invalidIntegerMessage(portText));
        return;
    }
    if (ClientSocket1->isOpen())
        ClientSocket1->close();
    ClientSocket1->setEndpoint(host, quint16(*port));
    ClientSocket1->open();
    Button2->setEnabled(false);
    Button3->setEnabled(true);
    m_state.ListedNick = m_state.Nick;
    if (options().History)
        Memo1->loadHistory(platform::writableFile(QStringLiteral("History/") + historyFileName(m_state.Nick)));
}

void TForm1::Button3Click()
{
    if (ClientSocket1->isOpen())
        ClientSocket1->close();
    ClientSocket2->close();
    Button3->setEnabled(false);
    Button2->setEnabled(true);
    ListView1->setCaption(RosterModel::caption(0));
}

void TForm1::showStatusStrip(const QString &text, int progress)
{
    Panel3->show();
    LabelStatus->setText(text);
    ProgressBar1->setValue(progress);
    ProgressBar1->show();
}

void TForm1::ClientSocket1Lookup() { showStatusStrip(QStringLiteral("Поиск хоста..."), 20); }

void TForm1::ClientSocket1Connecting() { showStatusStrip(QStringLiteral("Соединение..."), 45); }

void TForm1::ClientSocket1Connect()
{
    LabelStatus->setText(QStringLiteral("Соединение выполнено"));
    ProgressBar1->setValue(100);
    ProgressBar1->hide();
    ToolBar1->setEnabled(true);
    SpeedButtonStatus->setEnabled(true);
    if (SpeedButtonStatus->text() == wire::kStatusOffline)
        setStatusButton(wire::kStatusOnline.toString(), 0);
    m_state.Status = SpeedButtonStatus->text();
    m_state.OnlineMinutes = QStringLiteral("0");
    TimerOnline->start();
    playSound(platform::SoundEvent::Complete);
    ClientSocket2->setEndpoint(ClientSocket1->host(), sideConnectionPort);
    ClientSocket2->open();
    Panel3->hide();
    m_udp->setPorts(fileTransferPortFS(), fileTransferPortFC());
    const QString failure = m_udp->activate();
    if (!failure.isEmpty() && !m_udpFailureReported) {
        // Reported once per run and without a box: the chat works without file transfer.
        m_udpFailureReported = true;
        appendNotice(NoticeKind::Local, QStringLiteral("Zarnik Client> Передача файлов недоступна: ") + failure);
    }
}

void TForm1::ClientSocket1Error(int code)
{
    playSound(platform::SoundEvent::Error);
    LabelStatus->setText(QStringLiteral("Ошибка подключения (%1)").arg(code));
    ProgressBar1->hide();
    ToolBar1->setEnabled(false);
    Button3->setEnabled(false);
    Button2->setEnabled(true);
    Panel3->hide();
    TimerOnline->stop();
    m_state.OnlineMinutes = QStringLiteral("0");
    SpeedButtonStatus->setEnabled(false);
    topLevelError(QStringLiteral("Asynchronous socket error %1").arg(code));
}

void TForm1::ClientSocket1Disconnect()
{
    LabelStatus->setText(QStringLiteral("Разьединено"));
    ClientSocket2->close();
    BanImage->hide();
    m_ban->connectionClosed();
    syncBanBar();
    ProgressBar1->hide();
    ToolBar1->setEnabled(false);
    m_roster->clear();
    Button3->setEnabled(false);
    Button2->setEnabled(true);
    TimerOnline->stop();
    m_state.OnlineMinutes = QStringLiteral("0");
    SpeedButtonStatus->setEnabled(false);
    playSound(platform::SoundEvent::Offline);
    if (options().History) {
        const QString path = platform::writableFile(QStringLiteral("History/") + historyFileName(m_state.Nick));
        QString reason;
        if (!Memo1->saveHistory(path, &reason))
            messageBox(BoxKind::Error, kApplicationTitle.toString(),
                       QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    }
    Panel3->hide();
    m_udp->deactivate();
}

void TForm1::ClientSocket1Read(const QString &unit) { dispatchMainUnit(*this, unit, QTime::currentTime()); }

void TForm1::ClientSocket2Read(const QString &unit) { dispatchSideUnit(*this, unit); }

void TForm1::TimerAutoConnectTimer()
{
    // An attempt still in progress is left to finish.
    if (ClientSocket1->isActive() || m_state.Nick.isEmpty() || ClientSocket1->host().isEmpty()
        || ClientSocket1->port() == 0)
        return;
    ClientSocket1->open();
}

void TForm1::TimerOnlineTimer()
{
    const auto minutes = wire::parseDecimal(m_state.OnlineMinutes);
    m_state.OnlineMinutes = QString::number(minutes.value_or(0) + 1);
    RefreshOnline();
}

void TForm1::Timer1Timer()
{
    const bool open = ClientSocket1->isOpen();
    ChangeNick->setEnabled(open);
    LabelNick->setVisible(open);
    if (open)
        BanImage->setVisible(m_ban->iconVisible(true));
}

void TForm1::TimerCheckTimer() { checkTick(m_state); }

// ---------------------------------------------------------------------------------------
// Roster, presence and ban

void TForm1::rebuildRoster(const QString &body)
{
    const RebuildResult r = m_roster->rebuild(body);
    applyRebuild(m_state, r);
    if (r.anyEntry)
        ListView1->setCaption(RosterModel::caption(r.rows));
    playSound(platform::SoundEvent::ContactNew);
    const RecordOutcome record = checkRecord(m_state, r.rows);
    if (record.newRecord)
        messageBox(BoxKind::Plain, kApplicationTitle.toString(), record.message);
}

void TForm1::updateRosterRow(const QString &body) { m_roster->updateRow(body); }

void TForm1::RefreshInfo()
{
    const RefreshOutcome r = refreshInfo(m_state, *m_roster);
    if (r.idChanged)
        showId(m_state.Id);
    sendMain(r.unit);
}

void TForm1::RefreshOnline() { sendMain(refreshOnline(m_state, *m_roster)); }

void TForm1::applyRefresh(bool refreshNeeded)
{
    syncBanBar();
    if (refreshNeeded)
        RefreshInfo();
}

void TForm1::syncBanBar()
{
    const ChatBan::Bar &bar = m_ban->bar();
    ProgressBarBan->setRange(0, bar.maximum);
    ProgressBarBan->setValue(bar.position);
    ProgressBarBan->setVisible(bar.visible);
    if (m_ban->timerRunning() && !TimerBan->isActive())
        TimerBan->start();
    else if (!m_ban->timerRunning())
        TimerBan->stop();
}

void TForm1::countBan() { applyRefresh(m_ban->countBan()); }
void TForm1::banForever()
{
    m_ban->banForever();
    syncBanBar();
}
void TForm1::liftBan() { applyRefresh(m_ban->lift()); }
void TForm1::startTimedBan(qint64 ms) { applyRefresh(m_ban->startTimed(ms)); }
void TForm1::TimerBanTimer() { applyRefresh(m_ban->tick()); }

void TForm1::setStatusButton(const QString &status, int image)
{
    SpeedButtonStatus->setText(status);
    SpeedButtonStatus->setIcon(StatusPictures::icon(image));
}

void TForm1::applyStatus(const QString &status, int image)
{
    ::applyStatus(m_state, {status, image, false});
    setStatusButton(status, image);
    try {
        m_roster->setRowStatusImage(ownRow(m_state), image);
    } catch (const InvalidInteger &e) {
        topLevelError(e.message());
        return;
    }
    if (status == wire::kStatusOffline)
        Button3Click();
    RefreshInfo();
}

void TForm1::FormActivate()
{
    m_autoTimersEnabled = false;
    TimerAutoAway->stop();
    TimerAutoNA->stop();
    if (activationRestoresOnline(options().Autostatus, m_state.Status, ClientSocket1->isOpen()))
        applyStatus(wire::kStatusOnline.toString(), 0);
}

void TForm1::FormDeactivate()
{
    // A timer that already runs is not restarted.
    m_autoTimersEnabled = true;
    if (!TimerAutoAway->isActive() && autoTimerRuns(true, TimerAutoAway->interval()))
        TimerAutoAway->start();
    if (!TimerAutoNA->isActive() && autoTimerRuns(true, TimerAutoNA->interval()))
        TimerAutoNA->start();
}

void TForm1::TimerAutoAwayTimer()
{
    if (autoTickApplies(options().Autostatus, ClientSocket1->isOpen()))
        applyStatus(wire::kStatusAway.toString(), 1);
}

void TForm1::TimerAutoNATimer()
{
    if (autoTickApplies(options().Autostatus, ClientSocket1->isOpen()))
        applyStatus(wire::kStatusNotAvailable.toString(), 2);
}

void TForm1::N21Click()
{
    const QString nick = ListView1->selectedNick();
    if (ListView1->selectedRow() < 0)
        return;
    Edit1->setPlainText(writeToUserText(nick, Edit1->toPlainText()));
    Edit1->setFocus();
    QTextCursor c = Edit1->textCursor();
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::EndOfLine);
    Edit1->setTextCursor(c);
}

void TForm1::N1Click()
{
    if (ListView1->selectedRow() < 0)
        return;
    QGuiApplication::clipboard()->setText(ListView1->selectedNick());
}

void TForm1::N3Click()
{
    const IgnoreOutcome r = ignoreUser(m_state, ListView1->selectedNick(), ListView1->selectedRow());
    if (!r.refusal.isEmpty())
        messageBox(BoxKind::Plain, kApplicationTitle.toString(), r.refusal);
    else
        sendMain(r.unit);
}

void TForm1::N2Click()
{
    const int row = ListView1->selectedRow();
    if (row < 0 || !m_anketa)
        return;
    m_anketa->fill(m_roster->entry(row));
    m_anketa->exec();
}

QString TForm1::askText(const QString &title, const QString &prompt, const QString &defaultText)
{
    if (inputHook)
        return inputHook(title, prompt, defaultText);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : defaultText;
}

void TForm1::ChangeNickClick()
{
    const QString answer = askText(QStringLiteral("Изменение ника"), QStringLiteral("Введите новый ник:"), m_state.Nick);
    if (!applyNickChange(m_state, answer).changed)
        return;
    LabelNick->setText(m_state.Nick);
    if (m_info)
        m_info->setNick(m_state.Nick);
    RefreshInfo();
}

// ---------------------------------------------------------------------------------------
// Composing and sending

SendInput TForm1::sendInput() const
{
    SendInput in;
    in.text = toWireLineBreaks(Edit1->toPlainText());
    in.privateBox = CheckBox1->isChecked();
    in.hasSelection = ListView1->selectedRow() >= 0;
    in.selectedNick = ListView1->selectedNick();
    in.connected = ClientSocket1->isOpen();
    in.sendYouWrite = options().SendYouWrite;
    return in;
}

bool TForm1::paneFocusOrPrivate()
{
    // The public pane takes the focus unless it is hidden behind the private tab.
    if (Memo1->isVisible() && Memo1->isEnabled()) {
        Memo1->setFocus();
        return true;
    }
    MemoPrivate->setFocus();
    return false;
}

void TForm1::Button1Click()
{
    const SendPlan plan = planSend(m_state, sendInput());
    if (!plan.firstRefusal.isEmpty())
        messageBox(BoxKind::Plain, kApplicationTitle.toString(), plan.firstRefusal);
    if (plan.stop)
        return;
    if (plan.emptyLimitReached) {
        paneFocusOrPrivate();
        messageBox(BoxKind::Plain, kApplicationTitle.toString(), kEmptyLimitRefusal.toString());
    } else {
        sendMain(plan.unit);
        ScrollToEnd();
    }
    if (plan.playSendSound)
        playSound(platform::SoundEvent::Send);
    Memo1->scrollToEnd();
    if (plan.clearInput)
        Edit1->clear();
    Edit1->setFocus();
    if (!plan.sideUnit.isEmpty())
        ClientSocket2->send(plan.sideUnit);
}

void TForm1::Edit1KeyDown(int)
{
    const QString unit = keyDownTypingUnit(m_state, sendInput());
    if (!unit.isEmpty())
        ClientSocket1->send(unit);
}

void TForm1::Edit1Change()
{
    const SendInput in = sendInput();
    Edit1->setToolTip(characterCountHint(Edit1->toPlainText()));
    for (const QString &unit : changeTypingUnits(m_state, in))
        ClientSocket2->send(unit);
}

void TForm1::CheckBox1Click()
{
    const QString unit = privateBoxUntickedUnit(m_state, sendInput());
    if (!unit.isEmpty())
        ClientSocket1->send(unit);
}

void TForm1::Addline1Click()
{
    QTextCursor c = Edit1->textCursor();
    c.insertText(QStringLiteral("\n"));
    Edit1->setTextCursor(c);
}

void TForm1::InsertSmile(int index)
{
    const QTextCursor cur = Edit1->textCursor();
    const SmileInsertion r = insertSmile(Edit1->toPlainText(), cur.selectionStart(),
                                         cur.selectionEnd() - cur.selectionStart(), index);
    if (r.changed)
        Edit1->setPlainText(r.text);
    QTextCursor c = Edit1->textCursor();
    c.setPosition(r.selectionStart);
    c.setPosition(r.selectionStart + r.selectionLength, QTextCursor::KeepAnchor);
    Edit1->setTextCursor(c);
}

void TForm1::EnableSmiles()
{
    for (QAction *a : smileActions)
        if (a)
            a->setEnabled(true);
    for (QAction *a : {actBold, actItalic, actUnderline, Addline1, ToolButton20, ToolButton22, ToolButton25})
        a->setEnabled(true);
}

// ---------------------------------------------------------------------------------------
// Conversation panes

void TForm1::RenderLine(const QString &line)
{
    const Options o = options();
    ConversationLog *target = (o.PrivateChat && CheckBox1->isChecked()) ? MemoPrivate : Memo1;
    const qsizetype nul = line.indexOf(QChar(0));
    const QString text = nul < 0 ? line : line.left(nul);
    target->renderItems(text, m_messageFont, *m_smiles, [this](bool readOnly) { switchPublicReadOnly(readOnly); });
}

void TForm1::switchPublicReadOnly(bool readOnly)
{
    Memo1->setReadOnlyFlashing(readOnly, [this] {
        Memo1->repaint();
        platform::pauseHandlingEvents(50);
    });
}

void TForm1::AppendColouredLine(const QString &text, const QColor &colour) { Memo1->appendColouredLine(text, colour); }

void TForm1::appendNotice(NoticeKind kind, const QString &text)
{
    AppendColouredLine(text, kind == NoticeKind::Server ? QColor(255, 0, 0) : QColor(0, 0, 255));
}

void TForm1::ScrollToEnd() { Memo1->scrollToEnd(); }

// ---------------------------------------------------------------------------------------
// The rest of DispatchHost

bool TForm1::optionTimeOnChat() const { return options().TimeOnChat; }
bool TForm1::optionPrivateChat() const { return options().PrivateChat; }
bool TForm1::optionPMessage() const { return options().PMessage; }
bool TForm1::optionServerNews() const { return options().ServerNews; }
bool TForm1::optionSendWeWrite() const { return options().SendWeWrite; }

void TForm1::sendMain(const QString &unit) { ClientSocket1->send(unit); }

void TForm1::showBox(BoxKind kind, const QString &caption, const QString &text)
{
    if (boxHook) {
        boxHook(kind, caption, text);
        return;
    }
    QMessageBox box(this);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (kind) {
    case BoxKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    case BoxKind::Information: box.setIcon(QMessageBox::Information); break;
    case BoxKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxKind::Error: box.setIcon(QMessageBox::Critical); break;
    }
    box.exec();
}

void TForm1::messageBox(BoxKind kind, const QString &caption, const QString &text)
{
    std::optional<BoxQueue::Box> next = BoxQueue::Box{kind, caption, text};
    if (!m_boxes.admit(*next))
        return;
    // Boxes of this caption that arrive while one is open wait and are shown here in turn.
    while (next) {
        showBox(next->kind, next->caption, next->text);
        next = m_boxes.closed(caption);
    }
}

void TForm1::topLevelError(const QString &text) { messageBox(BoxKind::Error, kApplicationTitle.toString(), text); }

void TForm1::playSound(platform::SoundEvent event)
{
    const Options o = options();
    if (m_sound && platform::soundAllowed(event, o.Sounds, o.NewUser))
        m_sound->play(platform::shippedFile(platform::soundFile(event)));
}

void TForm1::requestQuit()
{
    // Takes effect once control is back in the event loop; the rest of the unit still runs.
    m_quitRequested = true;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void TForm1::showId(const QString &id)
{
    if (m_info)
        m_info->setId(id);
}

void TForm1::showFileOffer(const QString &) {}

void TForm1::flashTaskbarIfInactive()
{
    if (!QApplication::activeWindow())
        QApplication::alert(this, 0);
}

void TForm1::focusPaneIfInputHasText()
{
    if (!Edit1->toPlainText().isEmpty())
        paneFocusOrPrivate();
}

void TForm1::showTypingNotice(const QString &nick)
{
    LabelWrite->setText(nick + QStringLiteral(" печатает вам сообщение..."));
    LabelWrite->show();
    WriteImage->show();
}

void TForm1::hideTypingNotice()
{
    LabelWrite->hide();
    WriteImage->hide();
}

void TForm1::showPrivatePopup(const QString &sender, const QString &text)
{
    if (m_popup)
        m_popup->showMessage(sender, text);
}

void TForm1::showNews(const QString &text)
{
    if (m_news)
        m_news->showNews(text);
}

// ---------------------------------------------------------------------------------------
// OptionsReactions

void TForm1::setStayOnTop(bool on)
{
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show();
}

void TForm1::setTopPanelVisible(bool on) { Panel1->setVisible(on); }

void TForm1::setPrivateChatLayout(bool on)
{
    PageControl1->tabBar()->setVisible(on);
    PageControl1->setCurrentIndex(0);
}

void TForm1::chooseSmileSet(const QString &setName)
{
    if (setName == QStringLiteral("Не использовать")) {
        ToolBar1->hide();
        return;
    }
    if (!m_smiles->choose(setName))
        return;
    for (int i = 0; i < smileActions.size(); ++i)
        if (smileActions[i])
            smileActions[i]->setIcon(QIcon(QPixmap::fromImage(m_smiles->picture(i))));
    ToolBar1->setIconSize(m_smiles->pictureSize());
    ToolBar1->show();
}

void TForm1::setPaneFont(const QString &family)
{
    if (family.isEmpty())
        return;
    const QString name = family.left(31);
    QFont f = Memo1->font();
    f.setFamily(name);
    Memo1->setFont(f);
    m_messageFont.setFontFamilies({name});
}

void TForm1::setAutoConnect(bool on)
{
    if (on)
        TimerAutoConnect->start();
    else
        TimerAutoConnect->stop();
}

// A zero interval means the timer never fires; it runs again once the interval is set while
// the window is still inactive.
static void setAutoTimerInterval(QTimer *timer, int ms, bool enabled)
{
    const bool wasActive = timer->isActive();
    timer->setInterval(std::max(ms, 0));
    if (!autoTimerRuns(enabled, ms))
        timer->stop();
    else if (!wasActive)
        timer->start();
}

void TForm1::setAutoAwayInterval(int ms) { setAutoTimerInterval(TimerAutoAway, ms, m_autoTimersEnabled); }

void TForm1::setAutoNAInterval(int ms) { setAutoTimerInterval(TimerAutoNA, ms, m_autoTimersEnabled); }

void TForm1::setFileTransferPorts(int portFS, int portFC) { m_udp->setPorts(portFS, portFC); }
int TForm1::fileTransferPortFS() const { return m_udp->dataPort(); }
int TForm1::fileTransferPortFC() const { return m_udp->ackPort(); }

// ---------------------------------------------------------------------------------------
// Small windows

void TForm1::sSpeedButton7Click()
{
    if (m_info)
        m_info->exec();
}

void TForm1::sSpeedButton3Click()
{
    if (m_options)
        m_options->exec();
}

void TForm1::sSpeedButton1Click()
{
    if (m_about)
        m_about->exec();
}

// ---------------------------------------------------------------------------------------
// Window events

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_closeSequenceDone) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_closing)
        return;
    m_closing = true;
    Button3Click();
    // The disconnect's own events, sounds included, run during this wait.
    platform::pauseHandlingEvents(700);
    m_closeSequenceDone = true;
    hide();
    QCoreApplication::exit(0);
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LabelNick && event->type() == QEvent::MouseButtonDblClick) {
        sSpeedButton7Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    EnableSmiles();
}
