#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace art {

// A review page: each row shows its pictures four times enlarged (hard pixels, so every
// stray pixel shows) and once more at their real size, on white.
class ContactSheet {
public:
    void addRow(const QString &label, const QList<QImage> &pictures);
    QImage render() const;

private:
    struct Row {
        QString label;
        QList<QImage> pictures;
    };
    QList<Row> rows;
};

} // namespace art
