/*
 * Runs the real HighlightJS over a canvas holding a C++ and a JSON code block and saves pictures
 * of the result. Answers come back asynchronously, so the test first polls until the detected
 * language and the language list have arrived. It then grabs the canvas in a light and a dark
 * palette, and lastly the language menu.
 */
#include "CanvasFixture.h"

#include "TovraEditor/CodeHighlighting.h"
#include "TovraHighlight/HighlightJS.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QMenu>

namespace tovra::testing {
namespace {

// Polls `done` while running the event loop, and gives up with false after 20 seconds. The
// condition is tested first, so one that already holds returns without processing any events.
bool codeHighlightWaitFor(const std::function<bool()> &done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

// Lines inside a block are parted by U+2028, which keeps them in one block. The second block names
// no language, so its colours depend on detection.
std::vector<Block> codeHighlightSample()
{
    return {
        para("A C++ block and a JSON block whose language was detected:"),
        textBlock(BlockKind::codeBlock(QStringLiteral("cpp")),
                  {run(QStringLiteral("#include <vector>\u2028\u2028// Sums the values.\u2028"
                                      "template <typename T>\u2028T sum(const std::vector<T> &values)\u2028{\u2028"
                                      "    T total = 0;\u2028    for (const T &v : values)\u2028        total += v;\u2028"
                                      "    return total; // \"done\"\u2028}"))}),
        textBlock(BlockKind::codeBlock(),
                  {run(QStringLiteral("{\u2028  \"name\": \"Ada\",\u2028  \"year\": 1843,\u2028  \"engines\": [\"analytical\", "
                                      "\"difference\"],\u2028  \"notes\": null\u2028}"))}),
    };
}

} // namespace

TEST(CodeHighlightScreens, LightDarkAndTheLanguageMenu)
{
    HighlightJS highlighter;
    CanvasFixture f;
    f.make(codeHighlightSample(), QSize(700, 620));
    CodeHighlighting highlighting(highlighter, *f.view);
    f.view->layoutHelpers().codeHighlighting = &highlighting;
    const auto detected = [&] {
        // The JSON text has a single opening brace and comes last, so the last `{` in the document
        // lies in that block.
        const qsizetype json = f.view->string().lastIndexOf(u'{');
        const AttributeValue *v = f.view->textStorage().text().attribute(AttributeKey::DetectedLanguage, json);
        return v && v->asString() && *v->asString() == "json";
    };
    ASSERT_TRUE(codeHighlightWaitFor(detected));
    ASSERT_TRUE(codeHighlightWaitFor([&] { return !highlighting.languages().isEmpty(); }));
    const AttributeValue *include = f.view->textStorage().text().attribute(
        AttributeKey::SyntaxColor, f.view->string().indexOf(QStringLiteral("#include")));
    ASSERT_TRUE(include && include->asString());
    EXPECT_EQ(*include->asString(), "meta");

    f.canvas->viewport()->update();
    f.settle();
    const QImage light = f.canvas->grab().toImage();
    EXPECT_TRUE(saveScreen(light, QStringLiteral("code-highlight.png"), {f.canvas.get()}));

    QPalette dark = f.canvas->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    f.canvas->setPalette(dark);
    f.canvas->viewport()->update();
    f.settle();
    EXPECT_TRUE(saveScreen(*f.canvas, QStringLiteral("code-highlight-dark.png"), Widths::asShown));
    // The helpers hold a plain pointer, and `highlighting` is destroyed before the fixture, so the
    // pointer is cleared first.
    f.view->layoutHelpers().codeHighlighting = nullptr;

    std::unique_ptr<QMenu> menu = highlighting.languageMenu(QStringLiteral("cpp"));
    menu->popup(QPoint(0, 0));
    f.settle();
    EXPECT_TRUE(saveScreen(*menu, QStringLiteral("code-language-menu.png")));
    menu->hide();
}

} // namespace tovra::testing
