// Stored documents: the first byte picks the version the rest claims to be at; the JSON is
// migrated from there and validated. A valid document writes back to one that validates
// to the same tree, and that rereading its written bytes without the checks rebuilds, also
// with the objects of all but its first page passed over (and nothing else changed).
#include "FuzzSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/Migrations.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int from = data[0] % (DocumentSchema::currentVersion + 2);
    const QByteArray json = fuzz::bytes(data + 1, size - 1);
    int ids = 0;
    const auto makeID = [&ids] { return QStringLiteral("id-%1").arg(++ids); };

    JSONValue value;
    try {
        value = JSONValue::decode(json, DocumentSchema::maxJSONDepth);
        value = DocumentMigrations::migrate(value, from);
    } catch (const std::exception &) {
        return 0;
    }
    const DocumentValidationResult result = DocumentSchema::validate(value, makeID);
    if (!result.isValid())
        return 0;
    const QByteArray written = result.document().encoded();
    const DocumentValidationResult again = DocumentSchema::validate(written);
    FUZZ_CHECK(again.isValid());
    FUZZ_CHECK(again.document() == result.document());
    const DocumentValidationResult reread = DocumentSchema::readValidated(written);
    FUZZ_CHECK(reread.isValid() && reread.document() == result.document());
    // Read with only its first page's objects, it is the whole with the objects of every later
    // page left out, nothing else changed.
    if (std::optional<DocNode> head = DocumentSchema::readFirstPages(written, 1)) {
        DocNode expected = result.document();
        FUZZ_CHECK(head->content.has_value() == expected.content.has_value());
        if (expected.content && head->content) {
            FUZZ_CHECK(head->content->size() == expected.content->size());
            for (std::size_t b = 0; b < expected.content->size() && b < head->content->size(); ++b) {
                std::optional<std::vector<DocNode>> &pages = (*expected.content)[b].content;
                std::optional<std::vector<DocNode>> &read = (*head->content)[b].content;
                for (std::size_t i = 1; pages && i < pages->size(); ++i)
                    (*pages)[i].content.reset();
                for (std::size_t i = 1; read && i < read->size(); ++i)
                    if ((*read)[i].content && (*read)[i].content->empty())
                        (*read)[i].content.reset();
            }
        }
        FUZZ_CHECK(*head == expected);
    }
    // The byte form of the reader applies the same rules.
    (void)DocumentSchema::validate(json);
    (void)DocumentSchema::readValidated(json);
    (void)DocumentSchema::readFirstPages(json, 1);
    return 0;
}
