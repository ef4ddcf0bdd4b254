// A .note comes from outside: its bytes, read as a session and as a package, either end in the
// reader's own failure or give a session whose conversion gives a paper the store takes (or
// fails with the conversion's own reasons).
#include "FuzzSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraNotability/NotabilityImport.h"
#include "TovraNotability/NotabilityPackage.h"
#include "TovraCore/PaperRules.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace tovra;

namespace {

// The directory is made on the first call and kept until the process ends, so all runs share it
// instead of making one each.
const QTemporaryDir &scratch()
{
    static const QTemporaryDir dir;
    return dir;
}

// Checks the paper as a whole, then puts the paper, its pages and their objects through
// canonical(). Missing attributes or content count as empty. A validation error is printed and
// turned into false, so the caller's check reports it.
bool storable(const DocNode &paper)
{
    try {
        PaperRules::checkPaper(paper);
        PaperRules::canonical(paper.type, paper.attrs.value_or(Attrs()));
        for (const DocNode &page : paper.content.value_or(std::vector<DocNode>())) {
            PaperRules::canonical(page.type, page.attrs.value_or(Attrs()));
            for (const DocNode &object : page.content.value_or(std::vector<DocNode>()))
                PaperRules::canonical(object.type, object.attrs.value_or(Attrs()));
        }
    } catch (const DocumentValidationError &error) {
        std::fprintf(stderr, "not storable: %s\n", error.what());
        return false;
    }
    return true;
}

// Small limits keep one input's work bounded; the checks are the same.
NotabilityFormat::Limits limits()
{
    NotabilityFormat::Limits out;
    out.maxCurves = 2'000;
    out.maxPoints = 200'000;
    out.maxImages = 200;
    return out;
}

// Shared by both ways of reading a session. Conversion failures end here, so the callers' catch
// blocks see only failures from reading.
void convert(const NotabilityFormat::Session &session)
{
    FUZZ_CHECK(std::int64_t(session.curves.size()) <= limits().maxCurves);
    FUZZ_CHECK(session.text.size() <= limits().maxTextLength);
    std::map<std::int64_t, QString> resources;
    // Each image gets a made-up resource name by its index, the first being "picture0", so none
    // lacks a resource.
    for (std::size_t i = 0; i < session.images.size(); ++i)
        resources[std::int64_t(i)] = QStringLiteral("picture%1").arg(i);
    try {
        const NotabilityImport::Result result = NotabilityImport::paper(session, resources);
        FUZZ_CHECK(result.strokes + result.skippedStrokes <= std::int64_t(session.curves.size()));
        // Images must add up exactly: of 3 images with 1 skipped, 2 are placed. Strokes only may
        // not exceed the curves.
        FUZZ_CHECK(result.images + result.skippedImages == std::int64_t(session.images.size()));
        FUZZ_CHECK(storable(result.paper.node()));
    } catch (const NotabilityFormat::Failure &) {
    } catch (const InkCodec::CodecError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        convert(NotabilityFormat::session(input, limits()));
    } catch (const NotabilityFormat::Failure &failure) {
        FUZZ_CHECK(!failure.reason().isEmpty());
    }
    (void)NotabilityFormat::metadata(input);

    // Each run reuses this path, so Truncate is needed to drop the tail of a longer earlier input.
    // The inner scope closes the file, which flushes it before the package opens the same path.
    const QString path = scratch().path() + QStringLiteral("/input.note");
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(input);
    }
    NotabilityPackage::Limits packageLimits;
    // The shifts give 4 MiB for a session and 1 MiB for a plist.
    packageLimits.maxSessionBytes = 4 << 20;
    packageLimits.maxPlistBytes = 1 << 20;
    try {
        const NotabilityPackage package(path, packageLimits);
        (void)package.metadata();
        // Every name the package lists must also be readable as an entry.
        for (const QString &other : package.otherFiles())
            FUZZ_CHECK(package.entry(other).has_value());
        convert(package.session(limits()));
    } catch (const NotabilityFormat::Failure &failure) {
        FUZZ_CHECK(!failure.reason().isEmpty());
    }
    return 0;
}
