/*
 * Carries out the key and command steps that need more than a forward to the text view: key
 * interception, dismissing the pasted to-do offer, the find action gate and the three case
 * changes. The case changes hand changeCase() a title and a function from old text to new.
 */
#include "TovraEditor/KeyRouter.h"

#include "TovraText/PrivateTyping.h"

#include <QtCore/QTextBoundaryFinder>

namespace tovra {

bool KeyRouter::performKeyEquivalent(const QKeyEvent &event, bool isFirstResponder)
{
    return isFirstResponder && m_view.delegate().interceptKeyEquivalent(event);
}

void KeyRouter::cancelOperation()
{
    if (m_view.pastedTodos().hasOffer())
        m_view.dismissPastedTodoOffer();
}

bool KeyRouter::performFindAction(int tag)
{
    return !(tag == 7 && PrivateTyping::isOn());
}

void KeyRouter::uppercaseWord()
{
    m_view.changeCase(QStringLiteral("Make Upper Case"), [](const QString &s) { return s.toUpper(); });
}

void KeyRouter::lowercaseWord()
{
    m_view.changeCase(QStringLiteral("Make Lower Case"), [](const QString &s) { return s.toLower(); });
}

void KeyRouter::capitalizeWord()
{
    m_view.changeCase(QStringLiteral("Capitalize"), [](const QString &s) {
        QString out;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, s);
        qsizetype last = 0;
        for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary()) {
            const QString piece = s.mid(last, p - last);
            // Only a piece that ends a word changes: "hELLO wORLD" stops at 5, 6 and 11, giving
            // "Hello", the space as it was, then "World".
            if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
                // A first letter outside the BMP takes two UTF-16 units, which must not be split.
                const qsizetype firstLength = piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1;
                out += piece.left(firstLength).toUpper() + piece.mid(firstLength).toLower();
            } else {
                out += piece;
            }
            last = p;
        }
        out += s.mid(last);
        return out;
    });
}

} // namespace tovra
