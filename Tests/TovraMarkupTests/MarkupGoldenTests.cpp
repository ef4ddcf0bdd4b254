// One note with every kind of block the writers know, written as a page, a fragment and
// Markdown, against files kept in Data/markup (TOVRA_UPDATE_GOLDEN=1 rewrites them).
#include "../TovraCoreTests/BlockFixtures.h"
#include "TovraMarkup/HTMLExport.h"
#include "TovraMarkup/MarkdownExport.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::fixtures;

namespace {

// Builds the blocks anew on each call, and all four files are written from them, so an edit here
// can change every one of those files. Order matters: the caption follows its image, and the
// nested item stands between two items of the bullet list "b1", which has to go on after it.
std::vector<Block> note()
{
    const ListLevel bullet = level(ListKind::bullet(), "b1");
    // Starts at 3, so a writer that counted from 1 would differ from the files.
    const ListLevel nested = level(ListKind::ordered(), "o1", 3);
    const ListLevel task = level(ListKind::task(), "t1");
    const ListLevel quote = level(ListKind::quote(), "q1");
    const ListLevel callout = level(ListKind::callout(CalloutTone::warning), "c1");
    ImageAttributes picture{QStringLiteral("r1"), QStringLiteral("A <picture>")};
    picture.displayWidth = 320.5;
    picture.alignment = ImageAttributes::Alignment::center;
    TableCell header = TableCell::withText(QStringLiteral("Name"), true);
    TableCell formula = TableCell::withText(QStringLiteral("3"));
    // The cell holds both its shown text, 3, and the formula behind it.
    formula.formula = QStringLiteral("=1+2");
    return {
        heading(1, QStringLiteral("Plans & ideas"), fixedID(1)),
        textBlock(BlockKind::paragraph(), {run("Plain, "), run("bold", MarkSet::bold), run(" and "),
                                           run("a link", MarkSet::italic, QStringLiteral("https://example.com/a_(b)")),
                                           Inline::hardBreak(), run("1. not a list * _x_")}),
        para("first", at({bullet})),
        para("nested", at({bullet, nested})),
        para("second", at({bullet})),
        para("done", at({task}, true)),
        para("open", at({task})),
        para("quoted", at({quote})),
        para("careful", at({callout})),
        textBlock(BlockKind::codeBlock(QStringLiteral("cpp")), {run("int main() { return 0; }\n// ```")}),
        atom(BlockKind::image(picture)),
        textBlock(BlockKind::caption(), {run("The caption")}),
        atom(BlockKind::table(TableData({{header, TableCell::withText(QStringLiteral("Sum"), true)},
                                         {TableCell::withText(QStringLiteral("a|b")), formula}}))),
        atom(BlockKind::divider()),
        atom(BlockKind::attachment(AttachmentAttributes{QStringLiteral("r2"), QStringLiteral("report.pdf")})),
    };
}

void compare(const QString &name, const QString &actual)
{
    const QString path = QStringLiteral(TOVRA_TEST_DATA_DIR "/markup/") + name;
    QFile file(path);
    // The variable only has to be set: TOVRA_UPDATE_GOLDEN=0 rewrites the files as well. Nothing
    // is compared in this mode, so the test passes whatever was written.
    if (qEnvironmentVariableIsSet("TOVRA_UPDATE_GOLDEN")) {
        // A failed ASSERT leaves only this function, so the calls for the other files still run.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
        return;
    }
    // Opened without QIODevice::Text, so line ends are not translated, and a file checked out with
    // \r\n would no longer match.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(actual, QString::fromUtf8(file.readAll())) << name.toStdString();
}

} // namespace

TEST(MarkupGolden, PageFragmentAndMarkdown)
{
    HTMLExport::PageSources sources;
    // Turns a resource's identifier into a relative link, r1 into files/r1. Both pages get these
    // sources, while the fragment and the Markdown are written without any.
    sources.resourceLink = [](const QString &id) { return std::optional<QString>(QStringLiteral("files/") + id); };
    compare(QStringLiteral("note.html"), HTMLExport::page(QStringLiteral("Plans & ideas"), QStringLiteral("Tuesday"),
                                                          false, note(), sources));
    compare(QStringLiteral("note-print.html"), HTMLExport::page(QStringLiteral("Plans"), std::nullopt, true, note(), sources));
    compare(QStringLiteral("fragment.html"), HTMLExport::html(note()));
    compare(QStringLiteral("note.md"), MarkdownExport::markdown(QStringLiteral("Plans & ideas"), Blocks::build(note()),
                                                               MarkdownExport::Colors::inlineHTML));
}
