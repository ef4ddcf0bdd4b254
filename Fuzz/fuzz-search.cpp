// The search language: any text parses or yields nothing, and a value quoted by the
// language reads back as exactly that value (control characters read as spaces and a
// blank phrase is no term, so only values without them are held to it).
#include "FuzzSupport.h"

#include "TovraCore/NoteQuery.h"

#include <algorithm>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<NoteQuery> query = NoteQuery::parse(text);
    if (query) {
        (void)query->positiveTerms();
        (void)query->plainTextExpression();
    }
    for (const NoteQuery::Token &token : NoteQuery::tokenize(text))
        (void)NoteQuery::ftsExpression(token.value, token.quoted);

    if (text.trimmed().isEmpty()
        || std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return 0;
    const auto tokens = NoteQuery::tokenize(NoteQuery::quoted(text));
    FUZZ_CHECK(tokens.size() == 1);
    FUZZ_CHECK(tokens.front().kind == NoteQuery::Token::Kind::Word);
    FUZZ_CHECK(tokens.front().value == text);
    return 0;
}
