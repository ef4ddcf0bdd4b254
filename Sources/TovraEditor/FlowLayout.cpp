#include "TovraEditor/FlowLayout.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setTrailingFrom(int index, int gap)
{
    m_trailingFrom = index;
    m_trailingGap = gap;
    invalidate();
}

void FlowLayout::setKeepsItemsWhole(bool keeps)
{
    m_keepsItemsWhole = keeps;
    invalidate();
}

void FlowLayout::setNarrowing(int index)
{
    m_narrowing = index;
    invalidate();
}

void FlowLayout::addLayout(QLayout *layout)
{
    addChildLayout(layout);
    addItem(layout);
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.push_back(item); }
int FlowLayout::count() const { return int(m_items.size()); }
QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}
QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

std::vector<FlowLayout::Line> FlowLayout::lines(int width) const
{
    // The room the trailing items ask for after the narrowing item on its line.
    long long trailingRoom = 0;
    if (m_narrowing >= 0 && m_narrowing < m_trailingFrom) {
        for (int i = m_trailingFrom; i < count(); ++i) {
            QLayoutItem *item = m_items[std::size_t(i)];
            if (!(item->widget() && item->isEmpty()))
                trailingRoom += item->sizeHint().width() + m_spacing;
        }
        if (trailingRoom > 0)
            trailingRoom += m_trailingGap;
    }
    std::vector<Line> out(1);
    long long x = 0;
    bool trailing = false;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = m_items[std::size_t(i)];
        if (item->widget() && item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const bool narrows = !m_keepsItemsWhole || item->hasHeightForWidth();
        int w = narrows ? std::min(width, hint.width()) : hint.width();
        if (i == m_narrowing) {
            const int least = std::min(width, std::min(item->minimumSize().width(), hint.width()));
            if (x > 0 && x + least + trailingRoom > width) {
                out.emplace_back();
                x = 0;
            }
            w = int(std::clamp<long long>(width - x - trailingRoom, least, std::max(least, hint.width())));
            out.back().push_back({i, QSize(w, hint.height())});
            x += w + m_spacing;
            continue;
        }
        const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
        const int gap = i >= m_trailingFrom && !trailing && x > 0 ? m_trailingGap : 0;
        trailing = trailing || i >= m_trailingFrom;
        if (x > 0 && x + gap + w > width) {
            out.emplace_back();
            x = 0;
        } else {
            x += gap;
        }
        out.back().push_back({i, QSize(w, h)});
        x += w + m_spacing;
    }
    return out;
}

QSize FlowLayout::sizeThatFits(int width) const
{
    const QMargins margins = contentsMargins();
    const int sides = margins.left() + margins.right();
    const int inside = width == INT_MAX ? INT_MAX : std::max(0, width - sides);
    int widest = 0, height = 0, k = 0;
    for (const Line &line : lines(inside)) {
        if (line.empty())
            continue;
        int w = m_spacing * (int(line.size()) - 1), h = 0;
        for (const Entry &e : line) {
            w += e.size.width();
            h = std::max(h, e.size.height());
        }
        if (line.front().index < m_trailingFrom && line.back().index >= m_trailingFrom)
            w += m_trailingGap;
        widest = std::max(widest, w);
        height += h + (k++ > 0 ? m_lineSpacing : 0);
    }
    const int vertical = height > 0 ? margins.top() + margins.bottom() : 0;
    return {width == INT_MAX ? widest + sides : width, height + vertical};
}

QSize FlowLayout::sizeHint() const { return sizeThatFits(INT_MAX); }

QSize FlowLayout::minimumSize() const
{
    if (!m_keepsItemsWhole)
        return {0, 0};
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = m_items[std::size_t(i)];
        if (!(item->widget() && item->isEmpty()))
            widest = std::max(widest, item->hasHeightForWidth() || i == m_narrowing ? item->minimumSize().width()
                                                                                     : item->sizeHint().width());
    }
    const QMargins margins = contentsMargins();
    return {widest + margins.left() + margins.right(), heightForWidth(widest + margins.left() + margins.right())};
}

int FlowLayout::heightForWidth(int width) const { return sizeThatFits(width).height(); }

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inside = rect.marginsRemoved(contentsMargins());
    int y = inside.y();
    for (const Line &line : lines(inside.width())) {
        if (line.empty())
            continue;
        int t = 0, trailingWidth = -m_spacing;
        for (const Entry &e : line) {
            t = std::max(t, e.size.height());
            if (e.index >= m_trailingFrom)
                trailingWidth += e.size.width() + m_spacing;
        }
        int x = inside.x();
        for (const Entry &e : line) {
            if (e.index >= m_trailingFrom && trailingWidth >= 0) {
                // The trailing items, pushed to the line's right end.
                x = std::max(x, inside.x() + inside.width() - trailingWidth);
                trailingWidth = -1;
            }
            m_items[std::size_t(e.index)]->setGeometry(
                QRect(x, y + (t - e.size.height()) / 2, e.size.width(), e.size.height()));
            x += e.size.width() + m_spacing;
        }
        y += t + m_lineSpacing;
    }
}

} // namespace tovra
