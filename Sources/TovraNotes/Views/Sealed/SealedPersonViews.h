// One person a sealed note is being sent to: their row in the list and their details below it.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tovra {

class SealedPerson;

// A row's mark: the symbol's name and its tint.
struct SealedMark {
    enum class Tint { accent, secondary, orange, green, red };
    QString symbol;
    Tint tint = Tint::secondary;
    friend bool operator==(const SealedMark &, const SealedMark &) = default;
};

class SealedPersonRow : public QWidget {
    Q_OBJECT
public:
    SealedPersonRow(SealedPerson &person, bool sent, std::function<void()> remove, QWidget *parent = nullptr);
    ~SealedPersonRow() override;
    static SealedMark mark(const SealedPerson &person, bool sent);
    // The status line: the person's status, then " · by Mail" while they go by Mail.
    static QString statusLine(const SealedPerson &person, bool sent);
    void setSent(bool sent);

private:
    void refresh();

    QPointer<SealedPerson> m_person;
    bool m_sent;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_status;
    OutsideConnections m_outside;
};

class SealedPersonDetails : public QWidget {
    Q_OBJECT
public:
    SealedPersonDetails(SealedPerson &person, bool working, std::function<void()> showSafetyNumber,
                        bool mailAvailable, QWidget *parent = nullptr);
    ~SealedPersonDetails() override;
    void setWorking(bool working);
    // The warning's mark: the red octagon for a replaced or held-back list, else the orange triangle.
    static SealedMark warningMark(const SealedPerson &person);
    static QString sendByLine(const SealedPerson &person);

private:
    void rebuild();

    QPointer<SealedPerson> m_person;
    bool m_working;
    std::function<void()> m_showSafetyNumber;
    bool m_mailAvailable;
    QVBoxLayout *m_column;
    OutsideConnections m_outside;
};

} // namespace tovra
