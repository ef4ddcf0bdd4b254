// Files brought in as notes are outside bytes: any bytes decode to text, and that text
// converts as Markdown, plain text, HTML and PDF page text into a note without failing.
#include "FuzzSupport.h"

#include "TovraImportFormats/NoteFileConversion.h"
#include "TovraCore/NoteFileImport.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = NoteFileImport::decode(fuzz::bytes(data, size));
    const QString fallback = QStringLiteral("file");
    FUZZ_CHECK(!NoteFileConversion::markdown(text, fallback).blocks.empty());
    FUZZ_CHECK(!NoteFileConversion::text(text, fallback).blocks.empty());
    FUZZ_CHECK(!NoteFileConversion::html(text, fallback).blocks.empty());
    const NoteFileConversion::Note pdf = NoteFileConversion::pdf(text.split(QChar(0x0C)), fallback);
    for (const Block &block : pdf.blocks)
        FUZZ_CHECK(!block.plainText().isEmpty());
    return 0;
}
