// The editor benchmarks' note: `count` paragraphs of real text (the corpus, fixed seed), every
// 20th a heading, bullet and numbered list items, and bold, italic and link runs.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QStringList>

#include <random>
#include <vector>

namespace tovra::bench {

inline std::vector<Block> editorNote(const QStringList &corpus, int count)
{
    std::mt19937 rng(11);
    std::vector<Block> blocks;
    blocks.reserve(size_t(count));
    const ListLevel bullet(ListKind::bullet(), QStringLiteral("0190a4b2-7c3d-7e8f-9a0b-000000000001"));
    const ListLevel ordered(ListKind::ordered(), QStringLiteral("0190a4b2-7c3d-7e8f-9a0b-000000000002"));
    for (int i = 0; i < count; ++i) {
        const QString &text = corpus[qsizetype(rng() % quint32(corpus.size()))];
        Block b;
        const int shape = i % 20;
        if (shape == 0) {
            b.kind = BlockKind::heading(1 + (i / 20) % 3);
            b.anchorID = QStringLiteral("h%1").arg(i);
            b.inlines.push_back(Inline::run(text.left(60)));
            blocks.push_back(std::move(b));
            continue;
        }
        if (shape >= 5 && shape < 9)
            b.list = ListContext{{bullet}, false, false};
        else if (shape >= 12 && shape < 16)
            b.list = ListContext{{ordered}, false, false};
        // Bold, italic and link runs inside real prose.
        const qsizetype third = text.size() / 3;
        b.inlines.push_back(Inline::run(text.left(third)));
        b.inlines.push_back(Inline::run(text.mid(third, 12), i % 2 ? MarkSet::bold : MarkSet::italic));
        if (i % 7 == 0)
            b.inlines.push_back(Inline::run(text.mid(third + 12, 10), {}, QStringLiteral("https://example.com/%1").arg(i)));
        else
            b.inlines.push_back(Inline::run(text.mid(third + 12, 10)));
        b.inlines.push_back(Inline::run(text.mid(third + 22)));
        blocks.push_back(std::move(b));
    }
    return blocks;
}

} // namespace tovra::bench
