#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

// "О программе": the About box. Its versionLabel text is the version the client sends.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // The client version string of the whole program ("1.7.7").
    static QString version();
    static QUrl homePage();  // mirror 4
    static QUrl makerSite(); // mirror 1

    // Opens a link's address through the program's link gate; the system's web browser
    // unless a test replaces it.
    std::function<void(const QUrl &)> openUrl;

    QLabel *picture;
    QLabel *nameLabel;
    QLabel *versionLabel;
    QLabel *homePageLink;
    QLabel *makerSiteLink;
    QPushButton *okButton;

protected:
    void showEvent(QShowEvent *event) override;
};
