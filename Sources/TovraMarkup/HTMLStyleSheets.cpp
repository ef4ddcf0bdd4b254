// The page style sheets, kept apart from the writer so their text reads as written.
#include "TovraMarkup/HTMLExport.h"

namespace tovra {

// The string is built on the first call, and later calls return the same object by reference. The
// rules hang on attributes and classes such as data-type=taskItem, data-checked and
// figure.process, so markup that renames one loses its style without an error. An image directly
// in a figure is inline-block, which lets the figure's text-align place it; an aligned image
// elsewhere is a block moved by auto margins.
const QString &HTMLExport::screenStyleSheet()
{
    // The pieces join into one literal, and the line break at the end of each piece but the last
    // becomes part of the sheet. The dark rules hang on body:not(.print), so a body of class print
    // keeps its light colours on a dark screen. The width of 46rem at a 16px root comes to 736px.
    static const QString sheet = QStringLiteral(
        R"css(html{font-size:16px}body{font:16px/1.55 -apple-system,BlinkMacSystemFont,"Segoe UI",Helvetica,Arial,sans-serif;max-width:46rem;margin:2.5rem auto;padding:0 1.25rem;color:#1d1d1f;background:#fff}
)css"
        R"css(img{max-width:100%;height:auto}img[data-align=center]{display:block;margin:auto}img[data-align=right]{display:block;margin-left:auto}
)css"
        R"css(pre{background:#f5f5f7;padding:.75rem 1rem;border-radius:6px;overflow:auto}code{font:.9em ui-monospace,Menlo,monospace}
)css"
        R"css(table{border-collapse:collapse}td,th{border:1px solid #d2d2d7;padding:.3rem .6rem;vertical-align:top}td>ul,td>ol,th>ul,th>ol{margin:.2em 0;padding-left:1.4em}td>pre,th>pre{margin:.3em 0;padding:.4rem .6rem}
)css"
        R"css(blockquote{border-left:3px solid #d2d2d7;margin-left:0;padding-left:1rem;color:#424245}
)css"
        R"css(aside[data-type=callout]{border-left:4px solid #0071e3;background:#f5f8ff;padding:.25rem 1rem;border-radius:4px}
)css"
        R"css(ul.contains-task-list{list-style:none;padding-left:.4rem}li[data-type=taskItem]{display:flex;gap:.5em;align-items:baseline}li[data-type=taskItem]>p{margin:.15em 0}td>p,th>p{margin:.1em 0}input[type=checkbox]{appearance:none;-webkit-appearance:none;flex:none;width:.85em;height:.85em;margin:0;border:1.5px solid #8e8e93;border-radius:3px;position:relative;top:.12em}input[type=checkbox]:checked{background:#0071e3;border-color:#0071e3}input[type=checkbox]:checked::after{content:"";position:absolute;left:.24em;top:.06em;width:.2em;height:.42em;border:solid #fff;border-width:0 .12em .12em 0;transform:rotate(45deg)}li[data-checked=true]>p{color:#6e6e73;text-decoration:line-through}.task{display:flex;gap:.5em;align-items:baseline}
)css"
        R"css(.event{color:#424245}hr{border:0;border-top:1px solid #d2d2d7}
)css"
        R"css(.subtitle{color:#6e6e73;font-size:.9em;margin-top:-.6rem}
)css"
        R"css(figure[data-type=figure]{margin:1em 0}figure[data-align=center]{text-align:center}figure[data-align=right]{text-align:right}figure[data-type=figure]>img{display:inline-block}figcaption{font-size:.875em;line-height:1.4;color:#6e6e73;margin-top:.4em}
)css"
        R"css(figure.process{margin:1em 0}figure.process>svg{display:block;max-width:100%;height:auto}figure.process>ol[data-type=process-diagram]{display:none}
)css"
        R"css(@media screen and (prefers-color-scheme:dark){body:not(.print){color:#f5f5f7;background:#1d1d1f}body:not(.print) pre{background:#2c2c2e}body:not(.print) blockquote,body:not(.print) .event{color:#c7c7cc}body:not(.print) aside[data-type=callout]{background:#1c2a3a}body:not(.print) figcaption{color:#aeaeb2}body:not(.print) td,body:not(.print) th{border-color:#48484a}body:not(.print) figure.process>svg{background:#fff;border-radius:8px}})css");
    return sheet;
}

// Several rules use the same plain selectors as the screen sheet, body among them. Where both
// sheets apply, this one has to come second, or the 46rem width and the outer margin would win.
const QString &HTMLExport::printStyleSheet()
{
    // Code wraps because paper cannot scroll. Blocks are kept whole across pages, except a process
    // figure marked data-tall, which may split. Table cells set overflow-wrap back to normal
    // because they would inherit "anywhere" from body.
    static const QString sheet = QStringLiteral(
        R"css(html{font-size:10.5pt}body{max-width:none;margin:0;padding:0;font-size:10.5pt;line-height:1.5;color:#1d1d1f;background:#fff}h1.title{font-size:22pt;line-height:1.2;margin:0 0 .3rem}h1,h2,h3,h4{break-after:avoid;page-break-after:avoid}img,pre,table,tr,blockquote,aside,.task,.event,figure[data-type=figure],figure.process:not([data-tall]){break-inside:avoid;page-break-inside:avoid}pre{white-space:pre-wrap;word-wrap:break-word}a{color:#0066cc}p,li{orphans:3;widows:3}body{overflow-wrap:anywhere}td,th{overflow-wrap:normal}img{max-width:100%;height:auto})css");
    return sheet;
}

} // namespace tovra
