#include "TovraText/TextLayoutEngine.h"

#include "TovraText/Projection.h"
#include "TovraText/WeakKeyedCache.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QFontMetricsF>

#include <cmath>

namespace tovra {

TextLayoutEngine::TextLayoutEngine(const TextStorage &storage) : m_storage(storage)
{
    reset();
}

void TextLayoutEngine::setWidth(double width)
{
    width = std::max(1.0, width);
    if (width == m_width)
        return;
    m_width = width;
    for (Paragraph &p : m_paragraphs) {
        dropLayout(p);
        p.exact = false;
        p.height = estimate(p);
    }
    m_laidOut = 0;
    m_topsValidFrom = 0;
    m_idleCursor = 0;
}

void TextLayoutEngine::setDarkAppearance(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    for (Paragraph &p : m_paragraphs)
        dropLayout(p);
}

void TextLayoutEngine::reset()
{
    for (Paragraph &p : m_paragraphs)
        dropLayout(p);
    Scanned all = scan(0, m_storage.length(), m_paragraphs.size());
    m_paragraphs = std::move(all.paragraphs);
    m_starts = std::move(all.starts);
    m_laidOut = 0;
    m_topsValidFrom = 0;
    m_idleCursor = 0;
}

TextLayoutEngine::Scanned TextLayoutEngine::scan(qsizetype from, qsizetype until, std::size_t expected) const
{
    Scanned out;
    out.starts.reserve(expected);
    out.paragraphs.reserve(expected);
    const AttributedText &s = m_storage.text();
    const qsizetype length = s.length();
    qsizetype start = from;
    std::size_t run = std::size_t(-1);
    while (start < length) {
        const auto t = Projection::nextTerminator(s, start);
        const qsizetype end = t ? *t + 1 : length;
        Paragraph p;
        p.length = end - start;
        p.basis = basis(start, run);
        p.height = estimate(p);
        out.starts.push_back(start);
        out.paragraphs.push_back(std::move(p));
        start = end;
        if (t && *t >= until)
            break;
    }
    return out;
}

TextLayoutEngine::Basis TextLayoutEngine::basis(qsizetype start, std::size_t &run) const
{
    // By the display object's address: a lookup needs no cast, and the object isn't kept.
    static WeakKeyedCache<Basis> cache;
    const AttributedText &text = m_storage.text();
    Basis b;
    b.line = 18;
    if (start >= text.length() || m_storage.isHidden(start))
        return Basis{0, 7, 0};
    // A scan visits paragraphs in text order: the run cursor steps forward.
    if (text.runCount() == 0)
        return b;
    run = text.runAt(start, run);
    const AttributeValue *v = text.runAttributes(run).value(AttributeKey::Display);
    const AttributeObject *object = v ? v->object() : nullptr;
    if (!object)
        return b;
    if (const Basis *known = cache.find(object))
        return *known;
    const auto display = v->objectPointer<DisplayAttributes>();
    if (!display)
        return b;
    if (display->font) {
        const QFontMetricsF fm(*display->font);
        b.line = float(fm.ascent() + fm.descent());
        b.average = float(std::max(1.0, fm.averageCharWidth()));
    }
    if (const auto &style = display->paragraphStyle) {
        b.line *= float(style->lineHeightMultiple > 0 ? style->lineHeightMultiple : 1.0);
        b.spacing = float(style->spacingBefore + style->spacingAfter);
    }
    return cache.insert(object, display, b);
}

double TextLayoutEngine::estimate(const Paragraph &p) const
{
    if (p.basis.line == 0)
        return 0;
    const double lines = std::max(1.0, std::ceil(double(p.length) * p.basis.average / std::max(1.0, m_width)));
    return lines * p.basis.line + p.basis.spacing;
}

void TextLayoutEngine::noteEdit(const TextStorage::EditReport &report)
{
    const qsizetype a = report.editedRange.location;
    const qsizetype n = report.editedRange.length;
    const qsizetype delta = report.changeInLength;
    if (n == 0 && delta == 0)
        return;
    if (m_paragraphs.empty()) {
        reset();
        return;
    }
    const qsizetype oldEnd = a + n - delta;
    const int first = paragraphIndex(a);
    // paragraphIndex reads the current starts, which are still the old ones here.
    const qsizetype from = m_starts[std::size_t(first)];
    // About as many paragraphs as the edited span held.
    Scanned fresh = scan(from, a + n, std::size_t(paragraphIndex(oldEnd) - first + 1));
    const std::size_t count = fresh.paragraphs.size();
    const qsizetype freshEnd = count == 0 ? from : fresh.starts.back() + fresh.paragraphs.back().length;
    // The old paragraph whose end lines up with the end of the fresh scan.
    int last = first;
    const qsizetype oldFreshEnd = freshEnd - delta;
    while (last + 1 < paragraphCount()
           && m_starts[std::size_t(last)] + m_paragraphs[std::size_t(last)].length < std::max(oldFreshEnd, oldEnd))
        ++last;
    const bool sameCount = int(count) == last - first + 1;
    for (int i = first; i <= last; ++i) {
        Paragraph &old = m_paragraphs[std::size_t(i)];
        if (old.exact)
            --m_laidOut;
        if (sameCount)
            fresh.paragraphs[std::size_t(i - first)].height = old.height; // keeps the scroll steady until laid out
        dropLayout(old);
    }
    // The fresh paragraphs take the old ones' places; only a change of count shifts the rest.
    const std::size_t replaced = std::size_t(last - first + 1);
    const std::size_t kept = std::min(count, replaced);
    const auto at = m_paragraphs.begin() + first;
    const auto startsAt = m_starts.begin() + first;
    std::move(fresh.paragraphs.begin(), fresh.paragraphs.begin() + qsizetype(kept), at);
    std::copy(fresh.starts.begin(), fresh.starts.begin() + qsizetype(kept), startsAt);
    if (replaced > kept) {
        m_paragraphs.erase(at + qsizetype(kept), at + qsizetype(replaced));
        m_starts.erase(startsAt + qsizetype(kept), startsAt + qsizetype(replaced));
    } else if (count > kept) {
        m_paragraphs.insert(at + qsizetype(kept), std::make_move_iterator(fresh.paragraphs.begin() + qsizetype(kept)),
                            std::make_move_iterator(fresh.paragraphs.end()));
        m_starts.insert(startsAt + qsizetype(kept), fresh.starts.begin() + qsizetype(kept), fresh.starts.end());
    }
    if (delta != 0) {
        // Four at a time, which the compiler turns into vector adds.
        std::size_t i = std::size_t(first) + count;
        qsizetype *starts = m_starts.data();
        for (; i + 4 <= m_starts.size(); i += 4) {
            starts[i] += delta;
            starts[i + 1] += delta;
            starts[i + 2] += delta;
            starts[i + 3] += delta;
        }
        for (; i < m_starts.size(); ++i)
            starts[i] += delta;
    }
    // A tail the scan did not reach (text without a final terminator) is found again.
    const qsizetype covered = m_paragraphs.empty() ? 0 : m_starts.back() + m_paragraphs.back().length;
    const bool tailFound = covered < m_storage.length();
    if (tailFound) {
        Scanned tail = scan(covered, m_storage.length());
        m_paragraphs.insert(m_paragraphs.end(), std::make_move_iterator(tail.paragraphs.begin()),
                            std::make_move_iterator(tail.paragraphs.end()));
        m_starts.insert(m_starts.end(), tail.starts.begin(), tail.starts.end());
    } else if (covered > m_storage.length()) {
        reset();
        return;
    }
    // With the count unchanged every height was kept, so the tops still hold; a paragraph
    // laid out anew moves them through setHeight.
    if (!sameCount || tailFound)
        m_topsValidFrom = std::min(m_topsValidFrom, first);
    m_idleCursor = std::min(m_idleCursor, first);
}

TextRange TextLayoutEngine::paragraphRange(int index) const
{
    return TextRange(m_starts[std::size_t(index)], m_paragraphs[std::size_t(index)].length);
}

int TextLayoutEngine::paragraphIndex(qsizetype location) const
{
    if (m_starts.empty())
        return 0;
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), location);
    if (it == m_starts.begin())
        return 0;
    return int(it - m_starts.begin()) - 1;
}

void TextLayoutEngine::validateTops() const
{
    const std::size_t n = m_paragraphs.size();
    if (m_tops.size() != n + 1) {
        m_tops.resize(n + 1);
        m_topsValidFrom = 0;
    }
    if (m_topsValidFrom >= int(n))
        return;
    std::size_t i = std::size_t(m_topsValidFrom);
    if (i == 0)
        m_tops[0] = 0;
    for (; i < n; ++i)
        m_tops[i + 1] = m_tops[i] + m_paragraphs[i].height;
    m_topsValidFrom = int(n);
}

double TextLayoutEngine::top(int index) const
{
    validateTops();
    return m_tops[std::size_t(std::clamp(index, 0, paragraphCount()))];
}

double TextLayoutEngine::documentHeight() const
{
    validateTops();
    return m_tops.back();
}

int TextLayoutEngine::paragraphAt(double y) const
{
    validateTops();
    if (m_paragraphs.empty())
        return 0;
    auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    const int i = int(it - m_tops.begin()) - 1;
    return std::clamp(i, 0, paragraphCount() - 1);
}

void TextLayoutEngine::setHeight(int index, double height)
{
    Paragraph &p = m_paragraphs[std::size_t(index)];
    if (!p.exact) {
        p.exact = true;
        ++m_laidOut;
    }
    if (p.height != height) {
        p.height = height;
        m_topsValidFrom = std::min(m_topsValidFrom, index);
    }
}

void TextLayoutEngine::dropLayout(Paragraph &p)
{
    if (p.layout) {
        p.layout.reset();
        --m_kept;
    }
}

ParagraphLayout &TextLayoutEngine::layout(int index)
{
    Paragraph &p = m_paragraphs[std::size_t(index)];
    if (!p.layout) {
        const AttributedText &s = m_storage.text();
        const qsizetype start = m_starts[std::size_t(index)];
        const bool terminated = p.length > 0 && s.characterAt(start + p.length - 1) == QChar(Projection::terminator);
        const TextRange content(start, p.length - (terminated ? 1 : 0));
        std::optional<double> atom;
        if (content.length == 1 && s.characterAt(start) == QChar(Projection::attachmentCharacter) && atomHeight)
            atom = atomHeight(start, m_width);
        p.layout = std::make_unique<ParagraphLayout>(m_storage.text(), content, m_width, m_dark, atom,
                                                     m_storage.isHidden(start));
        ++m_kept;
    }
    setHeight(index, p.layout->height());
    return *p.layout;
}

void TextLayoutEngine::ensureLayout(double top, double bottom)
{
    if (m_paragraphs.empty())
        return;
    for (int i = paragraphAt(top); i < paragraphCount() && this->top(i) < bottom; ++i)
        layout(i);
}

bool TextLayoutEngine::layoutChunk(std::chrono::microseconds budget)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = budget.count() * 1000;
    while (m_idleCursor < paragraphCount()) {
        Paragraph &p = m_paragraphs[std::size_t(m_idleCursor)];
        if (!p.exact) {
            const bool kept = bool(p.layout);
            layout(m_idleCursor);
            if (!kept)
                dropLayout(m_paragraphs[std::size_t(m_idleCursor)]);
        }
        ++m_idleCursor;
        if (timer.nsecsElapsed() >= limit)
            break;
    }
    return m_idleCursor < paragraphCount();
}

void TextLayoutEngine::keepOnly(int first, int last)
{
    if (m_kept == 0)
        return;
    for (int i = 0; i < paragraphCount(); ++i)
        if (i < first || i > last)
            dropLayout(m_paragraphs[std::size_t(i)]);
}

} // namespace tovra
