#pragma once

#include <QAbstractSpinBox>

// A number field that keeps whatever digits are typed. Its value is the text read as a
// decimal integer; an empty text or one that is not a number reads as the lower bound. A
// limited field pulls its value back into the limits when it loses the focus (and when a
// value is put into it), never while the user types.
class NumberField : public QAbstractSpinBox {
    Q_OBJECT
public:
    NumberField(int lowerBound, int upperBound, bool limited, QWidget *parent = nullptr);

    int value() const;
    void setValue(int value);
    // Puts text as if typed, without any check (for the reading rules, also in tests).
    void setText(const QString &text);

    int lowerBound() const { return m_lower; }
    int upperBound() const { return m_upper; }
    bool isLimited() const { return m_limited; }

Q_SIGNALS:
    // Every change of the text, typed or put.
    void changed();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    StepEnabled stepEnabled() const override;
    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    int clampToLimits(int value) const;

    int m_lower;
    int m_upper;
    bool m_limited;
};
