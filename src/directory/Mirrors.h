#pragma once

#include <QString>
#include <QUrl>
#include <array>

// The four base addresses of the directory site, kept here and nowhere else. Mirror 1 is the
// default system server and the developer's site; mirror 4 is the home page. All four are on
// the project's own domain and reached over https, because a directory fetched in the clear
// could send users to a chat server of an attacker's choosing.
namespace mirrors {

inline constexpr int kCount = 4;

// Points all four mirrors at another site, for test runs against a local HTTP server: with
// ZARNIK_MIRROR_BASE=http://127.0.0.1:8080 the mirrors become http://127.0.0.1:8080/mirror1
// to .../mirror4. Read once, the first time an address is asked for.
inline constexpr char kBaseVariable[] = "ZARNIK_MIRROR_BASE";

// The mirrors the program uses for this run (the published ones unless the variable is set).
const std::array<QString, kCount> &baseAddresses();

// The published mirrors, whatever the variable says.
const std::array<QString, kCount> &publishedAddresses();

// The mirrors for a value of ZARNIK_MIRROR_BASE: an http or https address without query or
// fragment, a trailing "/" ignored. Anything else (an empty value included) gives the
// published mirrors.
std::array<QString, kCount> addressesFor(const QString &base);

// 0..3, or -1 when the text is none of the four (compared exactly).
int indexOf(const QString &text);

// Earlier builds stored these as the system server (their defaults, saved on every exit).
// They lie on hosts the project does not control, so they are never asked; each stands for
// the current mirror in the same place.
const std::array<QString, kCount> &retiredAddresses();

// The mirror a stored system server names: exactly one of the four current addresses, or
// exactly one of the four retired ones (taken as the mirror in its place); -1 otherwise.
int indexOfStored(const QString &text);

// The current address for a retired one; any other text as it is.
QString upgraded(const QString &text);

inline const QString kDirectoryFile = QStringLiteral("/zarniksrv.dat");
inline const QString kNewsFile = QStringLiteral("/news.dat");

// Base address + file, for mirror 0..3.
QUrl directoryUrl(int index);
QUrl newsUrl(int index);

// The pages of the "Помощь" menu.
inline QString developerSite() { return baseAddresses()[0]; }
inline QString homePage() { return baseAddresses()[3]; }

// Whether the site can be asked now: the machine reports an Internet connection, or the
// mirrors in use lie on this machine (a test site named by ZARNIK_MIRROR_BASE), which is
// reached without one.
bool siteReachable();
bool siteOnThisMachine();
// Whether a base address names this machine (localhost or a loopback address).
bool isOnThisMachine(const QString &baseAddress);

// The informer's link before any news arrived: mirror 1 without its scheme (the informer
// puts "http://" in front of whatever link it shows).
QString defaultInformerLink();

} // namespace mirrors
