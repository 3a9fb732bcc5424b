#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The certificate the server makes for itself when its owner gives it none.
//
// Clients know a server by its key (they pin the SHA-256 of its public key on first use), so
// the key is what must last: it is made once, at the first start, and never replaced behind
// the owner's back. A key that cannot be read stops the server with the reason rather than
// being made anew, which every client that knew the old one would take for an impostor. The
// certificate is only the key's wrapping: one that is missing, damaged, expired or made for
// another key is made again from the same key, and the clients see the same server.
namespace tls {

inline constexpr QStringView kCertificateFileName = u"tls-cert.pem";
inline constexpr QStringView kKeyFileName = u"tls-key.pem";
// How long a certificate made here is valid.
inline constexpr int kCertificateDays = 3650;

// The folder of the server's own state: systemd's $STATE_DIRECTORY (the first, when it names
// several), else $XDG_STATE_HOME/zarnik-server, else ~/.local/state/zarnik-server. Empty when
// there is no home to put it in.
QString defaultStateFolder();

// The state folder and the folders above it, each made 0700 when missing; the folder itself
// brought to 0700 when it is ours, refused when another user's that others may write to.
bool makeStateFolder(const QString &folder, QString *error);

struct CertificateFiles {
    QString certificate;
    QString key;
    bool madeKey = false;         // this start made a new key (and certificate)
    bool madeCertificate = false; // this start made a new certificate
};

// The self-signed certificate in `folder` (EC P-256, CN = this host's name, kCertificateDays
// days), made when it is not there: the folder is made with mode 0700 (an existing folder of
// ours is brought to 0700), both files are written whole with mode 0600, whatever the umask.
// nullopt and the reason when the folder or the files cannot be made or read.
std::optional<CertificateFiles> ownCertificate(const QString &folder, QString *error);

} // namespace tls
