#include "ui/NumberField.h"

#include "wire/Wire.h"

#include <QLineEdit>

#include <algorithm>
#include <climits>

NumberField::NumberField(int lowerBound, int upperBound, bool limited, QWidget *parent)
    : QAbstractSpinBox(parent), m_lower(lowerBound), m_upper(upperBound), m_limited(limited)
{
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    connect(lineEdit(), &QLineEdit::textChanged, this, &NumberField::changed);
}

int NumberField::value() const
{
    const auto v = wire::parseDecimal(text());
    if (!v || *v < INT_MIN || *v > INT_MAX)
        return m_lower;
    return int(*v);
}

int NumberField::clampToLimits(int value) const
{
    return m_limited ? std::clamp(value, m_lower, m_upper) : value;
}

void NumberField::setValue(int value)
{
    setText(QString::number(clampToLimits(value)));
}

void NumberField::setText(const QString &text)
{
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void NumberField::focusOutEvent(QFocusEvent *event)
{
    // An empty or unreadable text reads as the lower bound, which is inside the limits, so it
    // is left as it is; only a number outside the limits is rewritten.
    const int v = value();
    if (m_limited && clampToLimits(v) != v)
        setValue(v);
    QAbstractSpinBox::focusOutEvent(event);
}

QAbstractSpinBox::StepEnabled NumberField::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const int v = value();
    StepEnabled e = StepNone;
    if (v < m_upper)
        e |= StepUpEnabled;
    if (v > m_lower)
        e |= StepDownEnabled;
    return e;
}

void NumberField::stepBy(int steps)
{
    const qint64 next = std::clamp<qint64>(qint64(value()) + steps, m_lower, m_upper);
    setText(QString::number(next));
    lineEdit()->selectAll();
}

QValidator::State NumberField::validate(QString &input, int &) const
{
    // An optional minus, then digits only. Checked by hand: every field validates its first
    // value while the options are built, and a pattern would load the expression engine then.
    const qsizetype first = input.startsWith(u'-') ? 1 : 0;
    for (qsizetype i = first; i < input.size(); ++i)
        if (input.at(i) < u'0' || input.at(i) > u'9')
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

void NumberField::fixup(QString &) const
{
    // The text stays as typed; reading it is value()'s business.
}
