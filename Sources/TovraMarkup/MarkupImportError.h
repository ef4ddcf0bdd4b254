// An outside text a reader refuses because it is over one of the reader's limits.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <exception>

namespace tovra {

class MarkupImportError : public std::exception {
public:
    enum class Unit : std::uint8_t { characters, paragraphs };

    MarkupImportError(qsizetype limit, Unit unit);

    qsizetype limit() const { return m_limit; }
    Unit unit() const { return m_unit; }
    // The limit in words: "4.2 million characters", "50,000 paragraphs".
    QString limitText() const;
    // "Couldn't import <name>: it is larger than <limit>."
    QString userText(const QString &name) const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    qsizetype m_limit;
    Unit m_unit;
    QByteArray m_what;
};

} // namespace tovra
